// The sort dialog through its real loop: the box and its colours per
// scheme, the keys, the secondary mark, Esc and "No Sort  " after an
// earlier sort, the status box while the order is built, and the bound.
#include "support/doubles.h"
#include "browser/sort_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/menu.h"
#include "browser/menu_fixture.h"
#include "browser/menu_probe.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "browser/record_screen.h"
#include "support/screen_fixture.h"
#include "startup/command_line.h"
#include "support/user_fixture.h"
#include "userfile/sort_keys.h"
#include "userfile/user_store.h"

namespace tav::test {
namespace {

const char* const kHelp1 = "The >< characters indicates the secondary field to sort";
const char* const kHelp2 = "on.  To toggle, highlight your choice and press space. ";

// Record 0 would sort last by name: it stays first all the same.
void WriteSmiths(ScreenFixture& fx) {
  struct U {
    const char* name;
    const char* city;
  };
  const U users[] = {{"Zach Zzz", "Zagreb"},
                     {"bob smith", "Oslo"},
                     {"Carl Adams", "Rome"},
                     {"Anne Smith", "Bergen"},
                     {"Dora SMITH", "Athens"}};
  for (int n = 0; n < 5; ++n) {
    UserRecord r = ScreenFixture::MakeRecord(n);
    r.SetName(users[n].name);
    r.SetCity(users[n].city);
    fx.WriteUserRecord(n, r);
  }
  fx.app.store.rec = fixture::ReadUserFile(fx.Path("USER.BBS"))[0];
}

class SortDialogTest : public ::testing::Test {
 protected:
  SortDialogTest() {
    WriteSmiths(p.fx);
    p.Sync();
  }
  static std::string TextForDisplayTrim(std::string raw) {
    raw = raw.substr(0, raw.find('\0'));
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    return raw;
  }
  std::string ShownName() const { return TextForDisplayTrim(p.app.store.rec.Name()); }
  ProbeFixture p{2, 5};
  App& app = p.app;
};

struct SchemeLook {
  int scheme;
  int hiFg, hiBg;      // the highlighted entry
  int helpFg, helpBg;  // the two help lines
  bool corner;         // the "▄" of the shadow
};

TEST_F(SortDialogTest, DrawsTheBoxEntriesMarksAndHelpLinesInEachScheme) {
  const char* const labels[] = {"No Sort  ", "1st  Name", "Last Name", "AccessLvl", "City     ",
                                "Phone Num", "DaTa  Num", "File Area", "Msg. Area", "DOB      ",
                                "AlIas    ", "LaSt Call", "# Calls  ", "DnLoad Kb", "UpLoad Kb"};
  const int hot[] = {0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 2, 2, 0, 0, 0};
  for (const SchemeLook& s : {SchemeLook{2, 15, 4, 0, 7, true}, SchemeLook{1, 15, 4, 0, 7, true},
                              SchemeLook{0, 0, 7, 7, 0, false}}) {
    SCOPED_TRACE(s.scheme);
    ProbeFixture q(s.scheme, 5);
    WriteSmiths(q.fx);
    q.Sync();
    q.fx.Fill();
    const ColorScheme& c = q.app.colors;
    // Down, Down, Space marks "Last Name"; Down moves on.
    q.kb.PushExt(key::kDown);
    q.kb.PushExt(key::kDown);
    q.kb.Push(" ");
    q.kb.PushExt(key::kDown);
    q.kb.Push("\x1b");
    SortDialog(q.app);

    const Console& first = q.Shot(0);
    EXPECT_EQ(U8(first, 6, 63, 15), "┌─────────────┐");
    if (s.corner) {
      EXPECT_EQ(U8(first, 6, 78, 1), "▄");
      EXPECT_EQ(first.Fg(6, 78), c.grey);
    } else {
      EXPECT_EQ(first.Text(6, 78, 1), "#");  // left as it was
    }
    for (int n = 0; n < 15; ++n) {
      const int row = 7 + n;
      SCOPED_TRACE(labels[n]);
      EXPECT_EQ(U8(first, row, 63, 16), std::string("│  ") + labels[n] + "  │█");
      EXPECT_EQ(first.Fg(row, 63), c.boxFg);
      EXPECT_EQ(first.Bg(row, 63), c.boxBg);
      EXPECT_EQ(first.Fg(row, 78), c.grey);
      for (int col = 65; col <= 75; ++col) {
        const bool isHot = n > 0 && col == 66 + hot[n];
        EXPECT_EQ(first.Fg(row, col), n == 0 ? s.hiFg : isHot ? c.lightCyan : c.boxFg) << col;
        EXPECT_EQ(first.Bg(row, col), n == 0 ? s.hiBg : c.boxBg) << col;
      }
      EXPECT_EQ(first.Fg(row, 76), c.boxFg);
      EXPECT_EQ(first.Bg(row, 76), c.boxBg);
    }
    EXPECT_EQ(U8(first, 22, 63, 16), "└─────────────┘█");
    EXPECT_EQ(U8(first, 23, 64, 15), Rep("▀", 15));
    EXPECT_EQ(first.Fg(23, 64), c.grey);
    EXPECT_EQ(first.Bg(23, 78), c.screenBg);
    EXPECT_EQ(first.Text(22, 3, 55), kHelp1);
    EXPECT_EQ(first.Text(23, 3, 55), kHelp2);
    for (int row : {22, 23}) {
      EXPECT_EQ(first.Fg(row, 3), s.helpFg);
      EXPECT_EQ(first.Bg(row, 57), s.helpBg);
    }

    // The mark on the highlighted entry, then on an ordinary one.
    const Console& marked = q.Shot(3);
    EXPECT_EQ(U8(marked, 9, 63, 15), "│ >Last Name< │");
    EXPECT_EQ(marked.Fg(9, 65), s.hiFg);
    EXPECT_EQ(marked.Bg(9, 75), s.hiBg);
    const Console& moved = q.Shot(4);
    EXPECT_EQ(U8(moved, 9, 63, 15), "│ >Last Name< │");
    EXPECT_EQ(moved.Fg(9, 65), c.boxFg);
    EXPECT_EQ(moved.Fg(9, 66), c.lightCyan);
    EXPECT_EQ(moved.Bg(9, 65), c.boxBg);
    EXPECT_EQ(moved.Bg(10, 66), s.hiBg);

    // Closed: the record screen as a fresh paint of the same record.
    const std::string after = ScreenImage(q.fx.con);
    PaintRecordScreen(q.app, Region::kAll);
    PaintRecordValues(q.app, Region::kAll);
    EXPECT_EQ(after, ScreenImage(q.fx.con));
  }
}

TEST_F(SortDialogTest, UpAndDownWrapAndEnterChoosesTheHighlightedKey) {
  p.kb.PushExt(key::kUp);    // 0 -> 14
  p.kb.PushExt(key::kDown);  // 14 -> 0
  p.kb.PushExt(key::kUp);
  p.kb.Push("\r");
  SortDialog(app);
  EXPECT_EQ(p.Shot(1).Bg(21, 66), app.colors.barBg);  // "UpLoad Kb"
  EXPECT_EQ(p.Shot(1).Bg(7, 66), app.colors.boxBg);
  EXPECT_EQ(p.Shot(2).Bg(7, 66), app.colors.barBg);
  EXPECT_EQ(p.Shot(2).Bg(21, 66), app.colors.boxBg);
  EXPECT_EQ(app.store.sortPrimary, kUploadKb);
  EXPECT_EQ(app.store.sortOrder.size(), 5u);
  EXPECT_EQ(app.store.currentRecord, 0);
}

TEST_F(SortDialogTest, AHotLetterChoosesItsKeyWhereverTheHighlightIsAndOtherKeysDoNothing) {
  for (int i = 0; i < 4; ++i) p.kb.PushExt(key::kDown);
  p.kb.Push(" ");  // secondary: City
  p.kb.Push("X");
  p.kb.PushExt(key::kLeft);
  p.kb.PushExt(key::kF1);
  p.kb.Push("l");  // Last Name, upper-cased
  app.store.currentRecord = 3;
  SortDialog(app);
  EXPECT_EQ(p.kb.Remaining(), 0u);
  EXPECT_EQ(U8(p.Shot(8), 11, 63, 15), "│ >City     < │");  // still open before "l"
  EXPECT_EQ(app.store.sortPrimary, kLastName);
  EXPECT_EQ(app.store.sortSecondary, kCity);
  EXPECT_EQ(app.store.sortOrder, (std::vector<int32_t>{0, 2, 4, 3, 1}));
  EXPECT_EQ(app.store.currentRecord, 0);
  EXPECT_EQ(ShownName(), "Zach Zzz");
}

TEST_F(SortDialogTest, EveryHotLetterChoosesItsEntry) {
  const std::string letters = "N1LACPTFMBIS#DU";  // entry n has letter n
  for (int n = 0; n < int(letters.size()); ++n) {
    p.kb.Push(std::string(1, letters[size_t(n)]));
    SortDialog(app);
    EXPECT_EQ(app.store.sortPrimary, n) << letters[size_t(n)];
    EXPECT_EQ(app.store.sortOrder.size(), n == 0 ? 0u : 5u) << letters[size_t(n)];
  }
}

// The dialog and /s both go by the sort key table: each row's entry shows
// its label with its letter hot, the letter typed in the dialog chooses the
// row's key, and after /s it selects the same key, first or second.
TEST_F(SortDialogTest, TheDialogAndTheCommandLineChooseEachKeyOfTheTableByItsLetter) {
  const ColorScheme& c = app.colors;
  for (const SortKeyRow& row : kSortKeys) {
    const std::string letter(1, row.letter);
    SCOPED_TRACE(letter);
    const int n = row.key, line = 7 + n;
    // The highlight away from the entry, so that it shows its hot letter.
    p.kb.PushExt(n == kSortKeyCount - 1 ? key::kDown : key::kUp);
    p.kb.Push(letter);
    SortDialog(app);
    const Console& open = p.kb.shots.back();
    EXPECT_EQ(U8(open, line, 66, 9), row.label);
    for (int col = 66; col < 75; ++col)
      EXPECT_EQ(open.Fg(line, col), col == 66 + row.hot ? c.lightCyan : c.boxFg) << col;
    EXPECT_EQ(app.store.sortPrimary, n);

    const auto parse = [](const std::string& arg) {
      return ParseCommandLine({arg}, [](std::string_view) { return false; }).cl;
    };
    EXPECT_EQ(parse("/s" + letter).sortPrimary, n);
    EXPECT_EQ(parse("/sL" + letter).sortSecondary, n);
    EXPECT_EQ(parse("/b/s" + letter).sortPrimary, n) << "a letter of a key written with others";
  }
}

TEST_F(SortDialogTest, SpaceMovesTheSecondaryMarkAndRemovesItOnTheMarkedEntry) {
  p.kb.PushExt(key::kDown);
  p.kb.Push(" ");  // mark on 1
  p.kb.PushExt(key::kDown);
  p.kb.Push(" ");  // moved to 2
  p.kb.Push(" ");  // removed
  p.kb.PushExt(key::kUp);
  p.kb.Push(" ");  // on 1 again
  p.kb.PushExt(key::kUp);
  p.kb.Push(" ");  // "No Sort  " is no secondary key: no mark
  p.kb.Push("\x1b");
  SortDialog(app);
  EXPECT_EQ(U8(p.Shot(2), 8, 65, 11), ">1st  Name<");
  EXPECT_EQ(U8(p.Shot(4), 8, 65, 11), " 1st  Name ");
  EXPECT_EQ(U8(p.Shot(4), 9, 65, 11), ">Last Name<");
  EXPECT_EQ(U8(p.Shot(5), 9, 65, 11), " Last Name ");
  EXPECT_EQ(U8(p.Shot(7), 8, 65, 11), ">1st  Name<");
  EXPECT_EQ(U8(p.Shot(9), 8, 65, 11), " 1st  Name ");
  EXPECT_EQ(U8(p.Shot(9), 7, 65, 11), " No Sort   ");
  EXPECT_EQ(app.store.sortSecondary, 0);
  EXPECT_EQ(app.store.sortPrimary, 0);
  EXPECT_TRUE(app.store.sortOrder.empty());
}

TEST_F(SortDialogTest, EscAfterAnEarlierSortKeepsThatSortAndThePosition) {
  p.kb.Push("L");
  SortDialog(app);
  ASSERT_EQ(app.store.sortOrder,
            (std::vector<int32_t>{0, 2, 4, 3, 1}));  // smiths as the steps leave them
  app.store.currentRecord = 3;
  ReadRecord(app.store, 3);
  // A secondary chosen now stays chosen, but nothing is rebuilt.
  p.kb.PushExt(key::kDown);
  p.kb.Push(" ");
  p.kb.Push("\x1b");
  SortDialog(app);
  EXPECT_EQ(app.store.sortPrimary, kLastName);
  EXPECT_EQ(app.store.sortSecondary, kFirstName);
  EXPECT_EQ(app.store.sortOrder, (std::vector<int32_t>{0, 2, 4, 3, 1}));
  EXPECT_EQ(app.store.currentRecord, 3);
  EXPECT_EQ(ShownName(), "Anne Smith");
}

TEST_F(SortDialogTest, NoSortBringsBackTheFileOrderAtTheSamePositionNumber) {
  p.kb.Push("L");
  SortDialog(app);
  app.store.currentRecord = 1;  // record 2 in the sorted view
  p.kb.Push("n");
  SortDialog(app);
  EXPECT_EQ(app.store.sortPrimary, 0);
  EXPECT_TRUE(app.store.sortOrder.empty());
  EXPECT_EQ(app.store.currentRecord, 1);
  EXPECT_EQ(ShownName(), "bob smith");
}

TEST_F(SortDialogTest, AModifiedRecordIsWrittenBeforeTheDialogReadsAgain) {
  app.store.rec.SetCity("Changed");
  app.store.recordModified = true;
  p.kb.Push("\x1b");
  SortDialog(app);
  EXPECT_FALSE(app.store.recordModified);
  EXPECT_EQ(fixture::ReadUserFile(p.fx.Path("USER.BBS"))[0].City().substr(0, 7), "Changed");
  EXPECT_EQ(app.store.rec.City().substr(0, 7), "Changed");
}

TEST_F(SortDialogTest, KeysBeyondTheBoundAreSortedByTheMerge) {
  // The last names of records 1-4 hold 20 characters. Over the bound the
  // three Smiths stand in file order; at it, where the quicksort leaves them.
  std::vector<int32_t> orders[2];
  for (uint64_t limit : {19, 20}) {
    app.store.currentRecord = 2;
    p.kb.Push("L");
    SortDialog(app, SortStart::kKey, limit);
    EXPECT_EQ(app.store.sortPrimary, kLastName);
    EXPECT_EQ(app.store.currentRecord, 0);
    orders[limit - 19] = app.store.sortOrder;
  }
  EXPECT_EQ(orders[0], (std::vector<int32_t>{0, 2, 1, 3, 4}));
  EXPECT_EQ(orders[1], (std::vector<int32_t>{0, 2, 4, 3, 1}));
  EXPECT_EQ(p.fx.con.Bells(), 0);
}

// From the Global pull-down the close leaves the menus as the operator left
// them over the record screen; from Ctrl-S the record screen whole. Esc and
// a chosen key (another record at position 0) alike.
TEST_F(SortDialogTest, ClosingRepaintsTheMenusItWasStartedFrom) {
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  for (const char* close : {"\x1b", "L"}) {
    SCOPED_TRACE(close);
    app.store.currentRecord = 3;
    ReadRecord(app.store, 3);
    const size_t first = p.kb.shots.size();
    for (const char* k : {"G", "S", close, "\x1b", "\x1b"}) p.kb.Push(k);
    HandleCommandKey(app, "\x1b");
    ASSERT_EQ(p.kb.Remaining(), 0u);
    const std::string shown = ScreenImage(p.Shot(first + 3));  // when Esc closed Global
    EXPECT_EQ(shown, GlobalPullDownImage(app, 8));
    EXPECT_EQ(U8(p.Shot(first + 3), 3, 53, 10), "  Global  ");
    EXPECT_EQ(p.Shot(first + 3).Bg(3, 55), app.colors.barBg);
    EXPECT_EQ(ShownName(), close[0] == 'L' ? "Zach Zzz" : "Anne Smith");

    // Ctrl-S from the record screen: the record screen alone, all of it.
    app.store.currentRecord = 3;
    ReadRecord(app.store, 3);
    p.kb.Push(close);
    HandleCommandKey(app, "\x13");
    const std::string afterKey = ScreenImage(p.fx.con);
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
    EXPECT_EQ(afterKey, ScreenImage(p.fx.con));
  }
}

TEST_F(SortDialogTest, TheStatusBoxShowsWhileTheOrderIsBuilt) {
  StatusBoxConsole con;
  ScriptedKeyboard kb;
  App a(con, kb, p.fx.clock, p.fx.out);
  a.state() = p.fx.app.state();
  kb.Push("C");
  SortDialog(a);
  EXPECT_NE(std::find(con.boxTexts.begin(), con.boxTexts.end(), "   Sorting USer File   "),
            con.boxTexts.end());
  EXPECT_EQ(a.store.sortOrder, (std::vector<int32_t>{0, 4, 3, 1, 2}));  // Athens .. Rome
}

// A clock whose monotonic time moves on at every look, so the build of the
// order is seen to take time.
class TickingClock : public FakeClock {
 public:
  int64_t MonotonicMs() override { return ms += 200; }
};

TEST_F(SortDialogTest, TheStatusBoxTurnsASpinnerAtColumn52WhileALongSortRuns) {
  std::vector<UserRecord> users;
  for (int n = 0; n < 3 * 4096 + 1; ++n) {
    UserRecord r = ScreenFixture::MakeRecord(n);
    r.SetCity(n % 2 ? "Oslo" : "Rome");
    users.push_back(r);
  }
  fixture::WriteUserFile(p.fx.Path("USER.BBS"), users);
  StatusBoxConsole con;
  ScriptedKeyboard kb;
  TickingClock clock;
  App a(con, kb, clock, p.fx.out);
  a.state() = p.fx.app.state();
  a.store.highestRecord = int32_t(users.size()) - 1;
  kb.Push("C");
  SortDialog(a);
  const std::string box = "   Sorting USer File   ";  // columns 31-53
  std::string turns;
  for (const std::string& t : con.boxTexts) {
    if (t.size() != box.size() || t.substr(0, 21) != box.substr(0, 21) || t[22] != ' ') continue;
    if (t[21] != ' ') turns += t[21];
  }
  // A look every 4,096 records, each a turn: the spinner goes round in order.
  ASSERT_GE(turns.size(), 3u) << turns;
  for (size_t i = 0; i < turns.size(); ++i) EXPECT_EQ(turns[i], "|/-\\"[i % 4]) << turns;
  EXPECT_EQ(a.store.sortOrder.size(), users.size());
}

}  // namespace
}  // namespace tav::test
