// The expiration editor, its action selector and the stamp input, through
// their real key loops on row 10 of the record screen.
#include "browser/expiration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/edit_stamp.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::ScreenFixture;

const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
// Arrows are extended keys: key::Ext builds from the scan code the single string that the scripted
// keyboard hands over as one press.
const std::string kLeft = key::Ext(key::kLeft), kRight = key::Ext(key::kRight);

// Format 0 reads the digits day first, as ddmmyyhhmmss, so "311299000000" is 31 December 1999 at
// midnight.
uint32_t Date(const char* digits12) { return TextToStamp(digits12, 0); }
const uint32_t k311299 = Date("311299000000");

struct ExpiryFixture : ::testing::Test {
  // Must stay the first member: app and rec are references into it, and members are initialised in
  // the order of their declaration.
  ScreenFixture fx;
  App& app = fx.app;
  UserRecord& rec = fx.app.store.rec;
  // Call it after the record is seeded. It draws the label and the summary on row 10, which the
  // editor overwrites with its prompts and has to put back.
  void Paint() {
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  void Keys(const std::vector<std::string>& keys) {
    // One element is one key press, so the digits of a date are listed one by one, while an
    // extended key goes in as a whole.
    for (const auto& k : keys) fx.kb.Push(k);
  }
};

struct Setting {
  // One condition plus one action: 1 is the date, 2 the minutes, 4 demote and 8 hang up. Thus 9 =
  // 1 + 8 hangs up on a date, and 6 = 2 + 4 demotes after some minutes.
  uint8_t flags = 0;
  uint32_t date = 0;
  int32_t minutes = 0;
  // The level of the class to demote to; in the table below 30 shows as Normal and 100 as Sysop.
  uint16_t cls = 0;
};

struct PathCase {
  const char* name;
  Setting before;
  std::vector<std::string> keys;
  // Lists the fields that should stay as well, so a case fails when the editor touches one that
  // its keys do not concern.
  Setting after;
  bool modified;
  const char* summary;  // 29 characters at (10, 49)
};

class ExpirationPaths : public ExpiryFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ExpirationPaths, FieldsSummaryAndModified) {
  const PathCase& c = GetParam();
  rec.SetExpireFlags(c.before.flags);
  rec.SetExpireDate(c.before.date);
  rec.SetExpireMinutes(c.before.minutes);
  rec.SetExpireClass(c.before.cls);
  Paint();
  Keys(c.keys);
  ExpirationEditor(app);
  // A key left over means that the editor returned too early; a key too few would have thrown
  // ScriptExhausted instead.
  EXPECT_EQ(fx.kb.Remaining(), 0u);
  EXPECT_EQ(rec.ExpireFlags(), c.after.flags);
  // Compared as text, so that a mismatch prints two readable dates and not two packed numbers.
  EXPECT_EQ(StampToText(rec.ExpireDate(), 0), StampToText(c.after.date, 0));
  EXPECT_EQ(rec.ExpireMinutes(), c.after.minutes);
  EXPECT_EQ(rec.ExpireClass(), c.after.cls);
  EXPECT_EQ(app.store.recordModified, c.modified);
  // The label is whole again and the summary stands after it.
  EXPECT_EQ(fx.con.Text(10, 40, 9), "EXpire:  ");
  // The summary fills columns 49 to 77. The added space checks that column 78 is blank too, with
  // nothing left there from a prompt.
  EXPECT_EQ(fx.con.Text(10, 49, 30), std::string(c.summary) + " ");
  EXPECT_EQ(fx.con.Fg(10, 49), app.colors.yellow);
  EXPECT_EQ(fx.con.Bg(10, 49), 0);
}

const char* kNone = "None                         ";

// Each answer is stored as soon as it is given. Esc at the action after 31/12/99 therefore leaves
// the date set with flags 0, and month 13 leaves flags 9 with date 0, which shows as None. Zero
// minutes end the editor with the old setting intact. The summary is also None for flags 3 = 1 + 2
// (two conditions), for 12 = 4 + 8 (two actions) and for negative minutes.
INSTANTIATE_TEST_SUITE_P(
    Expiration, ExpirationPaths,
    ::testing::Values(
        PathCase{"NoneClearsTheSetting", {9, k311299, 0, 0}, {kEnter}, {0, k311299, 0, 0}, true, kNone},
        PathCase{"NoneOnNoneUnchanged", {}, {"n"}, {}, false, kNone},
        PathCase{"DateHangup", {}, {"d", "3", "1", "1", "2", "9", "9", kEnter, "h"},
                 {9, k311299, 0, 0}, true, "31/12/99 > Hangup            "},
        PathCase{"MinutesDemote", {}, {"t", "9", "0", kEnter, "d", "n"}, {6, 0, 90, 30}, true,
                 "     90m > Demote > Normal   "},
        PathCase{"HangupByArrows", {}, {"T", "5", kEnter, kRight, kRight, kEnter}, {10, 0, 5, 0},
                 true, "      5m > Hangup            "},
        PathCase{"LeftWrapsToTime", {}, {kLeft, kEnter, "9", kEnter, "H"}, {10, 0, 9, 0}, true,
                 "      9m > Hangup            "},
        PathCase{"EscAbandons", {5, k311299, 0, 30}, {kEsc}, {5, k311299, 0, 30}, false,
                 "31/12/99 > Demote > Normal   "},
        PathCase{"ZeroMinutesAbandon", {9, k311299, 0, 0}, {"t", kEnter}, {9, k311299, 0, 0}, false,
                 "31/12/99 > Hangup            "},
        PathCase{"Month13Abandons", {9, k311299, 0, 0}, {"d", "3", "1", "1", "3", "9", "9", kEnter},
                 {9, 0, 0, 0}, true, kNone},
        PathCase{"Year00Abandons", {}, {"d", "0", "1", "0", "1", "0", "0", kEnter}, {}, false, kNone},
        PathCase{"EscAtActionKeepsTheDate", {}, {"d", "3", "1", "1", "2", "9", "9", kEnter, kEsc},
                 {0, k311299, 0, 0}, true, kNone},
        PathCase{"NoActionKeepsTheMinutes", {}, {"t", "4", "2", kEnter, "n"}, {0, 0, 42, 0}, true,
                 kNone},
        PathCase{"EscInDateInput", {9, k311299, 0, 0}, {"d", "0", kEsc}, {9, k311299, 0, 0}, false,
                 "31/12/99 > Hangup            "},
        PathCase{"EscInMinutesInput", {10, 0, -5, 0}, {"t", "7", kEsc}, {10, 0, -5, 0}, false, kNone},
        PathCase{"OnlyTheDateChanges", {5, k311299, 0, 30},
                 {"d", "0", "1", "0", "1", "2", "5", kEnter, "d", kEnter},
                 {5, Date("010125000000"), 0, 30}, true, "01/01/25 > Demote > Normal   "},
        PathCase{"DemoteToOtherClass", {6, 0, 90, 30}, {"t", kEnter, "D", "s"}, {6, 0, 90, 100}, true,
                 "     90m > Demote > Sysop    "},
        PathCase{"FlagsThreeShowNone", {3, k311299, 5, 0}, {kEsc}, {3, k311299, 5, 0}, false, kNone},
        PathCase{"FlagsTwelveShowNone", {12, k311299, 5, 0}, {kEsc}, {12, k311299, 5, 0}, false,
                 kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored minute count wider than its 7 columns makes a longer summary;
// the editor shows it in the record screen's 29 columns, leaving the frame.
TEST_F(ExpiryFixture, LongMinuteCountStaysInsideTheFrame) {
  rec.SetExpireFlags(10);
  // Ten digits are three more than the column holds, so the summary would grow from 29 to 32
  // characters. Starting at column 49 it would end at column 80, on the frame.
  rec.SetExpireMinutes(1234567890);
  Paint();
  // Taken before the editor runs: the summary drawn by the editor on leaving must match the one
  // from the record screen.
  const std::string shown = fx.con.Text(10, 49, 30);
  Keys({kEsc});
  ExpirationEditor(app);
  EXPECT_EQ(fx.con.Text(10, 49, 30), shown);
  EXPECT_EQ(fx.con.Text(10, 49, 11), "1234567890m");
  EXPECT_EQ(fx.Utf8(10, 80, 1), "│");
  // Text running past column 80 could go on at the start of the next row, so the left frame of row
  // 11 is checked as well.
  EXPECT_EQ(fx.Utf8(11, 1, 1), "│");
}

TEST_F(ExpiryFixture, HowRowLook) {
  Paint();
  // With no keys scripted, the editor throws at its first wait. The prompt stays on the screen and
  // can be examined; the other tests here that expect ScriptExhausted work the same way.
  EXPECT_THROW(ExpirationEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(10, 40, 39), "EXpire by:  None  Date  Time " + std::string(10, ' '));
  const ColorScheme& c = app.colors;
  EXPECT_EQ(fx.con.Fg(10, 46), c.textFg);
  // The bar takes in the blank on each side of the word: None stands in columns 52 to 55, and the
  // bar begins at 51.
  EXPECT_EQ(fx.con.Bg(10, 51), c.barBg);
  EXPECT_EQ(fx.con.Fg(10, 52), c.brightWhite);
  // In an item outside the bar the first letter, its hot key, has a colour of its own; the rest of
  // the word is in boxFg.
  EXPECT_EQ(fx.con.Fg(10, 58), c.lightBlue);
  EXPECT_EQ(fx.con.Bg(10, 58), c.boxBg);
  EXPECT_EQ(fx.con.Fg(10, 59), c.boxFg);
  EXPECT_EQ(fx.con.Bg(10, 78), c.screenBg);

  // A new call starts on None again, so one Right puts the bar on Date.
  Keys({kRight});
  EXPECT_THROW(ExpirationEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Bg(10, 52), c.boxBg);  // None back to ordinary
  EXPECT_EQ(fx.con.Fg(10, 52), c.lightBlue);
  EXPECT_EQ(fx.con.Bg(10, 58), c.barBg);
}

TEST_F(ExpiryFixture, PromptsOfEachStep) {
  // A level that belongs to a class, so the demote prompt further down opens with a name, Normal.
  rec.SetExpireClass(30);
  Paint();
  // Every block starts the editor afresh and replays the keys up to its step, since the run before
  // it was cut off by the exception.
  Keys({"d"});
  EXPECT_THROW(ExpirationEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(10, 40, 39), "EXpiration date:  dd/mm/yy             ");
  // The label takes 18 columns from 40, which puts the input at 58; the column before it belongs
  // to the bar.
  EXPECT_EQ(fx.con.Bg(10, 57), app.colors.barBg);
  EXPECT_EQ(fx.con.Bg(10, 58), app.colors.red);

  Keys({"t"});
  EXPECT_THROW(ExpirationEditor(app), ScriptExhausted);
  // Read through Utf8 because the filler dots of the seven-column input are not ASCII.
  EXPECT_EQ(fx.Utf8(10, 40, 39), "EXpiration time (mins):  0∙∙∙∙∙∙       ");

  Keys({"t", "9", kEnter});
  EXPECT_THROW(ExpirationEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(10, 40, 39), "EXpire action:  None  Demote  Hangup   ");

  Keys({"t", "9", kEnter, "d"});
  EXPECT_THROW(ExpirationEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(10, 40, 27), "EXpire demote to:  Normal  ");
  EXPECT_EQ(fx.con.Bg(10, 59), app.colors.barBg);
  EXPECT_EQ(fx.Utf8(5, 24, 14), "┌────────────┐");  // the class list is open
  // Demote mode does not touch the access field.
  EXPECT_EQ(fx.con.Text(6, 49, 9), "Normal   ");
}

TEST_F(ExpiryFixture, DemotePromptCoversTheActionChoicesWithoutAClass) {
  rec.SetExpireClass(7);  // no class has this level
  Paint();
  // Goes through the action prompt first, because its choices are the text that has to disappear:
  // there Hangup stood in columns 70 to 75.
  Keys({"t", "9", kEnter, "d"});
  EXPECT_THROW(ExpirationEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(10, 40, 18), "EXpire demote to: ");
  EXPECT_EQ(fx.con.Text(10, 58, 19), std::string(19, ' '));  // no "Hangup" left over
  // The bar is drawn although there is no name to show, so the blanks lie on the bar and not on
  // the row's background.
  EXPECT_EQ(fx.con.Bg(10, 68), app.colors.barBg);
}

TEST_F(ExpiryFixture, ActionSelector) {
  struct Case {
    std::vector<std::string> keys;
    // 0 is None, 1 Demote and 2 Hangup. Esc gives 0 as well, so a caller cannot tell it from None.
    int result;
  } cases[] = {
      {{kEnter}, 0},         {{"d"}, 1},           {{"H"}, 2},
      {{kEsc}, 0},           {{"n"}, 0},           {{"x", kRight, kEnter}, 1},
      {{kLeft, kEnter}, 2},  {{kRight, kRight, kRight, kEnter}, 0},
  };
  // Covers both wraps, Left from None to Hangup and three Rights back to None, and an unknown key,
  // "x", which is passed over.
  for (const Case& c : cases) {
    Paint();
    Keys(c.keys);
    EXPECT_EQ(ExpiryActionSelector(app), c.result);
    EXPECT_EQ(fx.kb.Remaining(), 0u);
  }
  // Two Rights without Enter stop the selector on Hangup, with its bar starting at column 69.
  Keys({kRight, kRight});
  EXPECT_THROW(ExpiryActionSelector(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(10, 45, 32), "e action:  None  Demote  Hangup ");
  EXPECT_EQ(fx.con.Bg(10, 69), app.colors.barBg);
  EXPECT_EQ(fx.con.Bg(10, 61), app.colors.boxBg);
  EXPECT_EQ(fx.con.Fg(10, 62), app.colors.lightBlue);
  EXPECT_EQ(fx.con.Fg(10, 63), app.colors.boxFg);
}

TEST(ExpiryMono, InputColours) {
  // Builds its own screen with scheme 0, as ExpiryFixture takes the default scheme.
  ScreenFixture fx(0);
  PaintRecordScreen(fx.app, Region::kAll);
  PaintRecordValues(fx.app, Region::kAll);
  EXPECT_THROW(ExpirationEditor(fx.app), ScriptExhausted);
  // The N of None: in this scheme even the hot key on the bar is black on 7.
  EXPECT_EQ(fx.con.Fg(10, 52), 0);
  EXPECT_EQ(fx.con.Bg(10, 52), 7);
}

// --- EditStamp ---

uint32_t TimeOnly(int h, int m, int s) { return uint32_t(h * 2048 + m * 32 + s / 2) << 16; }

// TimeOnly above puts the time in the upper 16 bits and leaves the date half 0. 12:34:56 gives 12
// * 2048 + 34 * 32 + 28 = 25692 there, a stamp that is not zero and still has no date.
struct StampCase {
  const char* name;
  int dateFormat;
  uint32_t stamp;
  // 'D' edits the date and 'T' the time; the other half of the stamp has to survive.
  char mode;
  // The exit key is read on entry too: with "C" the accepted date gets the clock's time, 12:00:00
  // in this fixture.
  const char* exitIn;
  std::vector<std::string> keys;
  const char* text;  // StampToText(result, 0)
  const char* exitOut;
};

class EditStampCases : public ExpiryFixture, public ::testing::WithParamInterface<StampCase> {};

TEST_P(EditStampCases, Result) {
  const StampCase& c = GetParam();
  // Governs only how the typed digits are read. The result is always compared in format 0, so
  // 991231 typed year first must come out as 31/12/99.
  app.cfg.dateFormat = c.dateFormat;
  Keys(c.keys);
  std::string exitKey = c.exitIn;
  // The numbers are row 16, column 21, foreground 15 and background 4.
  const uint32_t s = EditStamp(app, c.stamp, 16, 21, 15, 4, c.mode, exitKey);
  EXPECT_EQ(StampToText(s, 0), c.text);
  EXPECT_EQ(exitKey, c.exitOut);
}

// Clears from the cursor to the end of the input: pressed first it empties the field, after "3" it
// leaves just that digit.
const std::string kCtrlEnd = key::Ext(key::kCtrlEnd);

INSTANTIATE_TEST_SUITE_P(
    Stamp, EditStampCases,
    ::testing::Values(
        // 25:61:99 becomes 23:59:59; a stamp holds seconds in steps of two.
        StampCase{"TimeIsCapped", 0, Date("150624120000"), 'T', "", {"2", "5", "6", "1", "9", "9", kEnter},
                  "15/06/2423:59:58", "\r"},
        StampCase{"TimeEscKeepsIt", 0, Date("150624120000"), 'T', "", {"9", "9", kEsc},
                  "15/06/2412:00:00", "\x1b"},
        // Esc, or Enter on a part left as it was, gives the stamp back as
        // stored: a time without a date, a year of 2080 and later.
        StampCase{"NoDateEscKeepsTheStamp", 0, TimeOnly(12, 34, 56), 'D', "", {"1", kEsc},
                  "Unknown 12:34:56", "\x1b"},
        StampCase{"NoDateUnchangedEnterKeepsTheStamp", 0, TimeOnly(12, 34, 56), 'D', "", {kEnter},
                  "Unknown 12:34:56", "\r"},
        StampCase{"TimeOutOfRangeUnchangedIsNotCapped", 0, TimeOnly(31, 0, 0) | Date("010124000000"),
                  'T', "", {kEnter}, "01/01/2431:00:00", "\r"},
        // A new date for a stamp without one comes with the time 00:00:00.
        StampCase{"NoDateNewDateGivesMidnight", 0, TimeOnly(12, 34, 56), 'D', "",
                  {"0", "1", "0", "2", "2", "4", kEnter}, "01/02/2400:00:00", "\r"},
        StampCase{"CurrentTimeOnC", 0, Date("010124000000"), 'D', "C", {kEnter},
                  "01/01/2412:00:00", "\r"},
        StampCase{"DateInYearFirstFormat", 2, Date("010124083000"), 'D', "",
                  {"9", "9", "1", "2", "3", "1", kEnter}, "31/12/9908:30:00", "\r"},
        StampCase{"DateInMonthFirstFormat", 1, Date("010124083000"), 'D', "",
                  {"1", "2", "3", "1", "9", "9", kEnter}, "31/12/9908:30:00", "\r"},
        // Without a date the time still lands in the time part.
        StampCase{"TimeOfStampWithoutDate", 0, 0, 'T', "", {"1", "2", "3", "0", kEnter},
                  "Unknown 12:30:00", "\r"},
        // A short date never borrows the time's digits.
        StampCase{"ShortDateKeepsTime", 0, Date("010124123456"), 'D', "", {"3", kCtrlEnd, kEnter},
                  "Unknown 12:34:56", "\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text has a two-digit year: reading back a part the operator left
// alone would move a stamp of 2080 and later to 19xx.
TEST_F(ExpiryFixture, EditStampKeepsTheYearOfAPartLeftAlone) {
  // The text shows 85, which would read back as 1985. The seconds are even because a stamp could
  // not hold odd ones.
  const uint32_t late = LocalTimeToStamp({2085, 3, 4, 5, 6, 8});
  struct Case {
    char mode;
    std::vector<std::string> keys;
    uint32_t result;
  };
  // In the last case 11 overtypes the first two digits of 050608, which makes 11:06:08 and leaves
  // the year 2085 alone.
  const Case cases[] = {
      {'D', {kEnter}, late},
      {'T', {kEnter}, late},
      {'D', {"0", kEsc}, late},
      {'T', {"1", "1", kEnter}, LocalTimeToStamp({2085, 3, 4, 11, 6, 8})},
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    std::string exitKey;
    EXPECT_EQ(EditStamp(app, late, 16, 21, 15, 4, c.mode, exitKey), c.result) << c.mode;
  }
}

TEST_F(ExpiryFixture, EditStampShowsTheTemplateInTheGivenColours) {
  // Stamp 0 has no date, so the input starts as the bare template, and the two digits replace only
  // dd.
  Keys({"3", "1"});
  std::string exitKey;
  EXPECT_THROW(EditStamp(app, 0, 16, 21, 15, 4, 'D', exitKey), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(16, 21, 8), "31/mm/yy");
  EXPECT_EQ(fx.con.Bg(16, 21), 4);
  EXPECT_EQ(fx.con.Fg(16, 21), 15);
}

}  // namespace
}  // namespace tav
