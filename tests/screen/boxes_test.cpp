// The prompt box and the message box.
#include <string>

#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"

namespace tav {
namespace {

using test::ScreenFixture;
using test::Rep;
using test::ScreenTest;

// Draws each box over a screen filled with '#', so a '#' read back afterwards marks a cell the box
// left alone. Codes A, C and M repaint the screen once answered, so for them only the answer and
// the restored labels are checked; the other boxes are still standing when PromptBox returns.
TEST(PromptBox, EveryCodeDrawsItsTextInTheBox) {
  struct Case {
    char code;
    const char* text;  // 23 columns from (14, 31)
    bool question;
  };
  // Case matters: 'P' asks whether to pack while 'p' reports progress, and 'S' and 's' are
  // separate boxes too.
  const Case cases[] = {
      {'A', " Append New Record?  Y ", true}, {'C', " Save Configuration? Y ", true},
      {'G', " Go to Record#:        ", false}, {'L', "   Packing LR Ptrs |   ", false},
      {'M', " Move Tagged Users?  Y ", true}, {'P', "   Pack User File? Y   ", true},
      {'p', "  Packing User File |  ", false}, {'R', "  Restore User(s)?  Y  ", true},
      {'S', "   Searching:          ", false}, {'s', "   Sorting USer File   ", false},
      {'U', " Getting Unique LR Ptr ", false}, {'V', " Saving Sorted File... ", false},
  };
  for (int scheme : {0, 2}) {
    for (const Case& k : cases) {
      ScreenFixture fx(scheme);
      fx.Fill();
      // Only a question waits for a key. The lower-case "n" must come back as "N", and the empty
      // queue below shows that it was consumed.
      if (k.question) fx.kb.Push("n");
      const std::string answer = PromptBox(fx.app, PromptCode(k.code));
      EXPECT_EQ(answer, k.question ? "N" : "") << k.code;
      EXPECT_EQ(fx.kb.Remaining(), 0u) << k.code;
      if (k.code == 'A' || k.code == 'C' || k.code == 'M') {
        // Repainted: the statistics labels are back where the box stood.
        EXPECT_EQ(fx.con.Text(13, 29, 12), "kb  MtxCrd: ") << k.code;
        EXPECT_EQ(fx.con.Text(16, 29, 10), "    PDbt: ") << k.code;
        continue;
      }
      const ColorScheme& c = fx.app.colors;
      EXPECT_EQ(fx.con.Text(14, 31, 23), k.text) << k.code;
      // The frame spans columns 29 to 55: two corners and 25 dashes. Inside it the 23 text columns
      // run from 31 to 53 with one blank on either side, and the shadow lies in column 56.
      EXPECT_EQ(fx.Utf8(13, 29, 27), "┌" + Rep("─", 25) + "┐");
      EXPECT_EQ(fx.Utf8(14, 29, 2), "│ ");
      EXPECT_EQ(fx.Utf8(14, 54, 3), " │█");
      EXPECT_EQ(fx.Utf8(15, 29, 28), "└" + Rep("─", 25) + "┘█");
      // The shadow row is shifted one column right, covering 30 to 56, so columns 29 and 57 keep
      // the fill.
      EXPECT_EQ(fx.Utf8(16, 30, 27), Rep("▀", 27));
      EXPECT_EQ(fx.con.Text(16, 29, 1), "#");
      EXPECT_EQ(fx.con.Text(16, 57, 1), "#");
      if (scheme == 0) EXPECT_EQ(fx.con.Text(13, 56, 1), "#");  // no corner in Mono
      else EXPECT_EQ(fx.Utf8(13, 56, 1), "▄");
      EXPECT_EQ(fx.con.Fg(14, 31), scheme == 0 ? c.white : c.brightWhite);
      EXPECT_EQ(fx.con.Bg(14, 31), scheme == 0 ? c.screenBg : c.red);
      EXPECT_EQ(fx.con.Fg(14, 29), c.boxFg);
      EXPECT_EQ(fx.con.Bg(14, 29), c.boxBg);
      // The box begins at row 13, so all rows above it must be as they were.
      for (int r = 12; r >= 1; --r) EXPECT_TRUE(fx.RowUntouched(r)) << k.code << r;
    }
  }
}

// Pins the absolute columns of the answer letter and the spinner. With text starting at column 31,
// the Y of "   Pack User File? Y   " has index 19 and lands in column 50; in the restore text it
// has index 20 and lands in 51.
TEST(PromptBox, AnswerLetterStandsWhereCallersExpectIt) {
  const std::pair<char, int> cases[] = {{'P', 50}, {'R', 51}};
  for (auto [code, col] : cases) {
    ScreenFixture fx(1);
    // Escape closes the question; the box stays on the screen, so its cells can be read after the
    // return.
    fx.kb.Push("\x1b");
    PromptBox(fx.app, PromptCode(code));
    EXPECT_EQ(fx.con.Text(14, col, 1), "Y") << code;
    EXPECT_EQ(fx.con.Fg(14, col), fx.app.colors.yellow) << code;
  }
  // The two progress boxes take no key, and the second is drawn over the first. Their bars sit at
  // text indexes 20 and 19, hence columns 51 and 50.
  ScreenFixture fx(1);
  PromptBox(fx.app, PromptCode::kPacking);
  EXPECT_EQ(fx.con.Text(14, 51, 1), "|");
  PromptBox(fx.app, PromptCode::kPackingLastRead);
  EXPECT_EQ(fx.con.Text(14, 50, 1), "|");
}

// Queues six keys that must be skipped, then the answer, then a "z". One key remaining proves that
// the box read past the six and stopped right at the answer.
TEST(PromptBox, AnswersIgnoringOtherKeys) {
  struct Case {
    std::string key;
    std::string answer;
  };
  const Case cases[] = {{"\r", "Y"}, {"y", "Y"}, {"Y", "Y"}, {"n", "N"},
                        {"N", "N"},  {"\x1b", "E"}};
  for (const Case& k : cases) {
    ScreenFixture fx(2);
    fx.kb.PushExt(key::kUp);
    fx.kb.PushExt(key::kDown);
    fx.kb.PushExt(key::kF1);
    fx.kb.Push(key::Ext('Y'));  // an extended key whose scan is a letter code
    fx.kb.Push("x");
    fx.kb.Push(" ");
    fx.kb.Push(k.key);
    fx.kb.Push("z");  // left for the caller
    EXPECT_EQ(PromptBox(fx.app, PromptCode::kAppend), k.answer) << k.key;
    EXPECT_EQ(fx.kb.Remaining(), 1u);
  }
}

// FitMessage returns 52 columns with the text centred. An odd remainder is split by rounding the
// half to the even number: 13 characters leave 39, so 19.5 becomes 20 on the left, while 15 leave
// 37, so 18.5 becomes 18.
TEST(MessageBox, FitsAndCentresMessages) {
  struct Case {
    std::string in;
    int left;
    std::string shown;
  };
  const std::string path60 = "C:\\" + std::string(49, 'D') + "\\TAV.CFG";
  const std::string path25 = "C:\\BBSDATA\\CONFIG\\TAV.CFG";
  // The cases depend on these lengths: with the 7 characters of " saved!" the first path makes 67,
  // too long for 52, and the second makes 32, which fits with 10 blanks on each side.
  ASSERT_EQ(path60.size(), 60u);
  ASSERT_EQ(path25.size(), 25u);
  const Case cases[] = {
      {std::string(13, 'x'), 20, std::string(13, 'x')},
      {std::string(15, 'x'), 18, std::string(15, 'x')},
      {std::string(52, 'x'), 0, std::string(52, 'x')},
      {std::string(53, 'x'), 0, std::string(52, 'x')},  // no "\": cut
      {path60 + " saved!", 19, "TAV.CFG saved!"},       // only what follows the last "\"
      {path25 + " saved!", 10, path25 + " saved!"},     // fits: shown in full
      {"C:/tav/" + std::string(60, 'n'), 0, std::string(52, 'n')},  // name still too long
      {"", 26, ""},
  };
  for (const Case& k : cases) {
    const std::string fitted = FitMessage(k.in);
    // Checked first, since the expected string below is built on a total of 52.
    ASSERT_EQ(fitted.size(), 52u) << k.in;
    EXPECT_EQ(fitted, std::string(size_t(k.left), ' ') + k.shown +
                          std::string(52 - k.left - k.shown.size(), ' '))
        << k.in;
  }
}

// Covers both ways a timed message ends. The message string is also the result: it comes back
// empty when the time runs out and holds the key when one was pressed.
TEST_F(ScreenTest, MessageBoxShowsWaitsAndRemovesItself) {
  fx.SetScheme(1);
  PaintRecordScreen(app, Region::kAll);
  app.store.descLines = {std::string(55, 'd'), std::string(55, 'e'), std::string(55, 'f')};
  const int64_t t0 = fx.clock.ms;
  std::string msg = "Hello";
  MessageBox(app, msg, 1, 2);
  EXPECT_EQ(msg, "");
  // The wait must go past the full 2 seconds of the fake clock, but by no more than 2 ms.
  EXPECT_GT(fx.clock.ms - t0, 2000);
  EXPECT_LE(fx.clock.ms - t0, 2002);
  EXPECT_EQ(con.Bells(), 1);
  // Removed: the description label, the lines and the frame row are back.
  EXPECT_EQ(fx.Utf8(17, 23, 16), "─┤Description:├─");
  EXPECT_EQ(con.Text(18, 3, 55), std::string(55, 'd'));
  EXPECT_EQ(con.Text(20, 3, 55), std::string(55, 'f'));
  // Column 58 held the box's shadow, so a blank here shows that the repaint reaches beyond the
  // text lines.
  EXPECT_EQ(con.Text(18, 58, 1), " ");
  EXPECT_EQ(fx.Utf8(21, 1, 59), "├" + Rep("─", 57) + "┤");
  EXPECT_EQ(con.Fg(21, 3), app.colors.textFg);

  // Queued before the call, so the box finds the key waiting and need not run its 3 seconds.
  kb.Push("q");
  msg = "Key";
  MessageBox(app, msg, 1, 3);
  EXPECT_EQ(msg, "Q");  // the key that closed it, upper-cased
}

// The label mode must neither wait nor ring, even with a beep of 1 passed in. Bells and time are
// compared with values taken just before the call, because both schemes run on the same console
// and clock.
TEST_F(ScreenTest, MessageBox99DrawsTheLogFileFrameAndReturns) {
  for (int scheme : {0, 2}) {
    fx.SetScheme(scheme);
    const ColorScheme& c = app.colors;
    PaintRecordScreen(app, Region::kAll);
    const int bells = con.Bells();
    const int64_t t0 = fx.clock.ms;
    std::string msg = "";
    MessageBox(app, msg, 1, kMessageLogLabel);
    EXPECT_EQ(fx.clock.ms, t0);
    EXPECT_EQ(con.Bells(), bells);
    EXPECT_EQ(fx.Utf8(17, 23, 16), "┤Log File Name:├");
    // The frame takes columns 2 to 57 and the shadow column 58; the shadow row below covers 3 to
    // 58, so column 2 of row 21 still shows the screen's own frame line.
    EXPECT_EQ(fx.Utf8(18, 2, 56), "┌" + Rep("─", 54) + "┐");
    EXPECT_EQ(fx.Utf8(19, 2, 2), "│ ");
    EXPECT_EQ(con.Text(19, 4, 52), std::string(52, ' '));
    EXPECT_EQ(fx.Utf8(19, 56, 3), " │█");
    EXPECT_EQ(fx.Utf8(20, 2, 57), "└" + Rep("─", 54) + "┘█");
    EXPECT_EQ(fx.Utf8(21, 3, 56), Rep("▀", 56));
    EXPECT_EQ(fx.Utf8(21, 2, 1), "─");
    EXPECT_EQ(con.Fg(19, 4), c.brightWhite);
    EXPECT_EQ(con.Bg(19, 4), scheme == 0 ? c.screenBg : c.barBg);
    EXPECT_EQ(fx.Utf8(18, 58, 1), scheme == 0 ? " " : "▄");  // Mono keeps the cell
  }
}

TEST_F(ScreenTest, MessageBoxDrawsTheFittedTextAt19_4) {
  // 99 draws the same box as a timed message and leaves it standing.
  std::string msg = std::string(13, 'm');
  MessageBox(app, msg, 0, kMessageLogLabel);
  // 13 characters leave 39 blanks, split 20 and 19 as FitMessage does.
  EXPECT_EQ(con.Text(19, 4, 52), std::string(20, ' ') + std::string(13, 'm') + std::string(19, ' '));
  std::string hide;
  MessageBox(app, hide, 0, kMessageRemoveOnly);
}

// No record screen is painted first, only the fill, so the '#' checks outline exactly what the
// removal repaints: the label in columns 23 to 38, the description lines in 2 to 58 and the frame
// row in 3 to 58. The message stays unchanged and the beep of 1 is ignored.
TEST_F(ScreenTest, MessageBox100OnlyRepaintsTheDescriptionPane) {
  fx.Fill();
  app.store.descLines = {std::string(55, 'a'), std::string(55, 'b'), std::string(55, 'c')};
  std::string msg = "unchanged";
  MessageBox(app, msg, 1, kMessageRemoveOnly);
  EXPECT_EQ(msg, "unchanged");
  EXPECT_EQ(con.Bells(), 0);
  EXPECT_EQ(fx.Utf8(17, 23, 16), "─┤Description:├─");
  EXPECT_EQ(con.Text(17, 22, 1), "#");
  EXPECT_EQ(con.Text(17, 39, 1), "#");
  EXPECT_EQ(con.Text(19, 1, 59), "# " + std::string(55, 'b') + " #");
  EXPECT_EQ(fx.Utf8(21, 3, 56), Rep("─", 56));
  EXPECT_EQ(con.Text(21, 2, 1), "#");
  EXPECT_EQ(con.Text(21, 59, 1), "#");
  for (int row : {1, 16, 22, 25}) EXPECT_TRUE(fx.RowUntouched(row)) << row;
}

// A bell needs a positive beep and a sound character of 7, the ASCII bell. A beep of 2 still rings
// once, and -1 is as silent as 0. The 0.01 second display time keeps each case short.
TEST(MessageBox, BellOnlyWithBeepAndSoundOn) {
  struct Case {
    int beep;
    char soundChar;
    int bells;
  };
  const Case cases[] = {{1, 7, 1}, {0, 7, 0}, {-1, 7, 0}, {1, ' ', 0}, {2, 7, 1}};
  for (const Case& k : cases) {
    ScreenFixture fx(2);
    fx.app.cfg.soundChar = k.soundChar;
    ShowMessage(fx.app, "msg", k.beep, 0.01f);
    EXPECT_EQ(fx.con.Bells(), k.bells) << k.beep << int(k.soundChar);
  }
}

}  // namespace
}  // namespace tav
