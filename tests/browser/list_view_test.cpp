// The user list view, driven through its real modal loop with scripted keys:
// the window it opens on, the moves at the edges, the four pages and their
// colours, that page switches read nothing, Enter and Esc, restore mode and
// files beyond 16-bit record numbers.
#include "browser/list_view.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "browser/search.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;
using test::ScreenImage;

// Keys, with actions run between them (while the view is open). Runs dry
// like the scripted keyboard, so a script without Enter or Esc ends the
// view with ScriptExhausted and leaves its screen to inspect.
class HookKeyboard : public Keyboard {
 public:
  void Key(std::string k) { items_.push_back({std::move(k), nullptr}); }
  void Ext(int scan) { Key(key::Ext(scan)); }
  void Keys(std::string_view text) {
    for (char c : text) Key(std::string(1, c));
  }
  void Then(std::function<void()> action) { items_.push_back({"", std::move(action)}); }
  std::string Poll() override {
    while (!items_.empty() && items_.front().action) {
      auto action = std::move(items_.front().action);
      items_.pop_front();
      action();
    }
    if (items_.empty()) {
      if (++dry_ > 100) throw ScriptExhausted();
      return {};
    }
    std::string k = std::move(items_.front().key);
    items_.pop_front();
    return k;
  }
  bool KeyPending() override { return !items_.empty(); }

 private:
  struct Item {
    std::string key;
    std::function<void()> action;
  };
  std::deque<Item> items_;
  int dry_ = 0;
};

// A ScreenFixture's state on an App that reads the hook keyboard.
struct Rig {
  Rig(int scheme, int records) : fx(scheme, records), app(fx.con, kb, fx.clock, fx.out) {
    app.startup = fx.app.startup;
    app.tables = fx.app.tables;
    app.cfg = fx.app.cfg;
    app.colors = fx.app.colors;
    app.store = fx.app.store;
  }
  void Show(int32_t n) {
    app.store.currentRecord = n;
    ReadRecord(app.store, n);
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  // Opens the view on record n and plays the keys until they run out.
  void OpenDry(int32_t n) {
    Show(n);
    EXPECT_THROW(UserListView(app), ScriptExhausted);
  }
  std::string Name(int row, int len = 28) const { return fx.Utf8(row, 3, len); }
  static std::string UserName(int32_t n, size_t width = 28) {
    std::string s = "User " + std::to_string(n + 1);
    s.resize(width, ' ');
    return s;
  }
  ScreenFixture fx;
  HookKeyboard kb;
  App app;
};

TEST(ListView, OpensOnTheWindowAroundTheCurrentRecord) {
  struct Case {
    int records;
    int32_t open, top, bottom;
  };
  const std::vector<Case> cases = {
      {5, 3, 0, 4}, {30, 12, 0, 18}, {30, 25, 7, 25}, {30, 0, 0, 18}, {30, 29, 11, 29},
      {30, 11, 11, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << " records, opened on " << c.open);
    Rig r(2, c.records);
    r.Show(c.open);
    r.fx.Fill();
    EXPECT_THROW(UserListView(r.app), ScriptExhausted);
    const ListColors lc = ListColorsFor(2);
    for (int32_t n = c.top; n <= c.bottom; ++n) {
      const int row = 5 + (n - c.top);
      EXPECT_EQ(r.Name(row), Rig::UserName(n)) << "row " << row;
      EXPECT_EQ(r.fx.con.Bg(row, 3), n == c.open ? lc.hiBg : lc.bg) << "row " << row;
    }
    const int rows = c.bottom - c.top + 1;
    // Below the last record the screen stays as it was (the frame patch
    // aside, in columns 1-3 and 78-80).
    for (int row = 5 + rows; row <= 23; ++row)
      for (int col = 4; col <= 77; ++col)
        ASSERT_EQ(r.fx.con.Text(row, col, 1), "#") << "row " << row << " col " << col;
    EXPECT_EQ(r.fx.Utf8(4, 2, 78),
              " Name                         City                         Access    # Calls  ");
    EXPECT_EQ(r.fx.Utf8(24, 72, 6), "┤1234├");
    EXPECT_EQ(r.fx.Utf8(24, 59, 1), "─");
    EXPECT_EQ(r.fx.Utf8(12, 1, 1), "│");
    EXPECT_EQ(r.fx.Utf8(17, 80, 1), "│");
    EXPECT_EQ(r.fx.Utf8(21, 1, 1), "│");
  }
}

TEST(ListView, MovesAtTheEdges) {
  struct Case {
    int records;
    int32_t open;
    std::vector<int> scans;
    int32_t cur, top;
  };
  using K = key::Scan;
  const std::vector<Case> cases = {
      {5, 4, {K::kDown}, 4, 0},
      {5, 0, {K::kUp}, 0, 0},
      {5, 0, {K::kPgDn}, 4, 0},
      {5, 4, {K::kPgDn}, 4, 0},
      {5, 1, {K::kEnd}, 4, 0},
      {5, 3, {K::kPgUp}, 0, 0},
      {30, 12, {K::kDown}, 13, 0},
      {30, 11, {K::kUp}, 10, 10},    // opened on the first row: scrolls by one
      {30, 25, {K::kDown}, 26, 8},   // on the last row: scrolls by one
      {30, 29, {K::kDown}, 29, 11},  // the last record: nothing moves
      {30, 12, {K::kHome, K::kUp}, 0, 0},
      {60, 0, {K::kPgDn}, 18, 0},  // first to the last row
      {60, 0, {K::kPgDn, K::kPgDn}, 36, 18},  // the last row becomes the first
      {60, 0, {K::kPgDn, K::kPgDn, K::kPgDn}, 54, 36},
      {60, 0, {K::kPgDn, K::kPgDn, K::kPgDn, K::kPgDn}, 59, 41},  // the last 19
      {60, 59, {K::kPgDn}, 59, 41},
      {60, 12, {K::kPgDn, K::kPgDn}, 48, 30},  // opened mid-file: the window starts there
      {60, 54, {K::kPgUp}, 36, 36},
      {60, 10, {K::kPgUp}, 0, 0},
      {60, 40, {K::kHome}, 0, 0},
      {60, 0, {K::kEnd}, 59, 41},
      {60, 59, {K::kEnd}, 59, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << " records, opened on " << c.open
                                    << ", first key " << c.scans[0]);
    Rig r(1, c.records);
    for (int s : c.scans) r.kb.Ext(s);
    r.OpenDry(c.open);
    const ListColors lc = ListColorsFor(1);
    const int barRow = 5 + (c.cur - c.top);
    EXPECT_EQ(r.Name(5), Rig::UserName(c.top));
    EXPECT_EQ(r.Name(barRow), Rig::UserName(c.cur));
    EXPECT_EQ(r.fx.con.Bg(barRow, 10), lc.hiBg);
    EXPECT_EQ(r.fx.con.Fg(barRow, 10), lc.hiFg);
    int highlighted = 0;
    for (int row = 5; row <= 23; ++row) highlighted += r.fx.con.Bg(row, 10) == lc.hiBg;
    EXPECT_EQ(highlighted, 1) << "one bar only";
    char num[16];
    std::snprintf(num, sizeof num, "%5d", c.cur + 1);
    EXPECT_EQ(r.fx.Utf8(2, 63, 5), num);
    EXPECT_EQ(r.fx.con.Fg(2, 67), 15);
  }
}

TEST(ListView, PagesShowTheCachedValuesAndReadNothing) {
  Rig r(2, 30);
  UserRecord u = ScreenFixture::MakeRecord(12);
  u.SetName("Alexandra Konstantinopoulou-Smythe");  // longer than every page's column
  u.SetAlias("Lexi");
  u.SetPhone("555-0101");
  u.SetMsgArea("General Chat Area");
  u.SetFilArea("Uploads");
  u.SetUpKb(1234567);
  u.SetDnKb(-42);
  u.SetMtxCrd(1234);
  u.SetMtxDbt(5);
  u.SetFilTran(1);
  u.SetFilComp(1);
  u.SetCallTot(65535);
  u.SetStatus(2);
  u.SetDobDay(0);
  r.fx.WriteUserRecord(12, u);
  UserRecord deleted = ScreenFixture::MakeRecord(13);
  deleted.SetStatus(1);
  r.fx.WriteUserRecord(13, deleted);

  const std::string bbs = r.fx.Path("USER.BBS");
  const std::string saved = fixture::ReadBytes(bbs);
  // The file is emptied once the view is open: any read would fail.
  r.kb.Then([&] { fixture::WriteBytes(bbs, ""); });
  const std::vector<std::pair<std::string, std::string>> pages = {
      {" Name                         City                         Access    # Calls  ",
       "■Alexandra Konstantinopoulou- Springfield                  Twit         65535 "},
      {" Name                        Alias                 FCall    LCall    DOB      ",
       "■Alexandra Konstantinopoulou Lexi                  Unknown  Unknown  Unknown  "},
      {" Name             Phone           Message Area File Area    UpLoadKb DnLoadKb ",
       "■Alexandra Konsta 555-0101        General Chat Uploads       1234567      -42 "},
      {" Name             FTran   FComp   MtxCrd MtxDbt Expiration                    ",
       "■Alexandra Konsta Zmodem  ZIP      12.34   0.05 "},  // a credit of 1234 is 12.34
  };
  // Tab, Right, a digit, Left and Shift-Tab all switch; moving the bar
  // within the window reads nothing either.
  r.kb.Keys("\t");
  r.kb.Then([&] { EXPECT_EQ(r.fx.Utf8(4, 2, 78), pages[1].first); });
  r.kb.Ext(key::kRight);
  r.kb.Then([&] { EXPECT_EQ(r.fx.Utf8(4, 2, 78), pages[2].first); });
  r.kb.Ext(key::kRight);
  r.kb.Then([&] { EXPECT_EQ(r.fx.Utf8(4, 2, 78), pages[3].first); });
  r.kb.Keys("\t");
  r.kb.Then([&] { EXPECT_EQ(r.fx.Utf8(4, 2, 78), pages[0].first); });
  r.kb.Ext(key::kLeft);
  r.kb.Then([&] { EXPECT_EQ(r.fx.Utf8(4, 2, 78), pages[3].first); });
  r.kb.Ext(key::kShiftTab);
  r.kb.Then([&] { EXPECT_EQ(r.fx.Utf8(4, 2, 78), pages[2].first); });
  r.kb.Ext(key::kDown);
  r.kb.Ext(key::kUp);
  r.kb.Ext(key::kPgDn);  // the bar to the last row only
  for (int p = 1; p <= 4; ++p) {
    r.kb.Keys(std::string(1, char('0' + p)));
    r.kb.Then([&r, &pages, p] {
      const auto& [header, row] = pages[size_t(p - 1)];
      EXPECT_EQ(r.fx.Utf8(4, 2, 78), header) << "page " << p;
      EXPECT_EQ(r.fx.Utf8(17, 2, int(cp437::FromUtf8(row).size())), row) << "page " << p;
      EXPECT_EQ(cp437::ToUtf8(r.fx.con.Text(17, 2, 1)), "■") << "permanent, page " << p;
      EXPECT_EQ(cp437::ToUtf8(r.fx.con.Text(18, 2, 1)), "■") << "deleted, page " << p;
      EXPECT_EQ(r.fx.con.Text(16, 2, 1), " ") << "an ordinary record, page " << p;
      for (int d = 1; d <= 4; ++d)
        EXPECT_EQ(r.fx.con.Fg(24, 72 + d), d == p ? 15 : 0) << "indicator, page " << p;
    });
  }
  r.kb.Then([&] { fixture::WriteBytes(bbs, saved); });
  r.kb.Keys("\x1b");
  r.Show(12);
  UserListView(r.app);

  EXPECT_EQ(r.app.store.currentRecord, 12);
  EXPECT_EQ(r.Name(4, 9), "Alexandra") << "Esc repainted the record screen";
}

TEST(ListView, FixedColoursPerScheme) {
  struct Case {
    int scheme;
    int fg, bg, hiFg, hiBg, gapBg;
  };
  for (const Case& c : std::vector<Case>{{0, 7, 0, 0, 7, 0}, {1, 14, 1, 15, 4, 1},
                                         {2, 14, 0, 15, 4, 1}}) {
    Rig r(c.scheme, 30);
    r.kb.Ext(key::kDown);
    r.OpenDry(0);
    EXPECT_EQ(r.fx.con.Fg(5, 3), c.fg) << c.scheme;
    EXPECT_EQ(r.fx.con.Bg(5, 3), c.bg) << c.scheme;
    EXPECT_EQ(r.fx.con.Fg(6, 3), c.hiFg) << c.scheme;
    EXPECT_EQ(r.fx.con.Bg(6, 3), c.hiBg) << c.scheme;
    for (int col : {2, 31, 60, 70, 79}) EXPECT_EQ(r.fx.con.Bg(6, col), c.gapBg) << col;
    EXPECT_EQ(r.fx.con.Fg(6, 2), r.app.colors.textFg) << "the marker column";
    EXPECT_EQ(r.fx.con.Fg(4, 3), c.fg) << "header";
    EXPECT_EQ(r.fx.con.Bg(4, 3), c.gapBg) << "header";
    EXPECT_EQ(r.fx.con.Bg(24, 73), c.hiBg) << "indicator";
    EXPECT_EQ(r.fx.con.Bg(2, 63), c.scheme == 2 ? 0 : r.app.colors.screenBg);
  }
}

TEST(ListView, EnterChoosesEscReturnsAndTheRecordScreenComesBack) {
  for (bool enter : {true, false}) {
    Rig r(2, 30);
    r.app.store.rec.SetName("Edited");
    r.app.store.recordModified = true;
    r.kb.Ext(key::kDown);
    r.kb.Ext(key::kPgDn);
    r.kb.Ext(key::kPgDn);  // scrolled to records 11..29, bar on 29
    r.kb.Keys(enter ? "\r" : "\x1b");
    r.app.store.currentRecord = 3;
    ReadRecord(r.app.store, 3);
    r.app.store.rec.SetName("Edited");
    r.app.store.recordModified = true;
    PaintRecordScreen(r.app, Region::kAll);
    UserListView(r.app);
    const int32_t want = enter ? 29 : 3;
    EXPECT_EQ(r.app.store.currentRecord, want);
    EXPECT_EQ(r.app.store.rec.CallTot(), 10 + want);
    EXPECT_FALSE(r.app.store.recordModified);
    EXPECT_EQ(TextForDisplay(fixture::ReadUserFile(r.fx.Path("USER.BBS"))[3].Name()).substr(0, 6),
              "Edited")
        << "written before the view opened";
    EXPECT_EQ(r.Name(4, 36), enter ? Rig::UserName(29, 36) : "Edited" + std::string(30, ' '));
    char header[32];
    std::snprintf(header, sizeof header, "Record %5d of    30", want + 1);
    EXPECT_EQ(r.fx.Utf8(2, 56, 21), header);
    EXPECT_EQ(r.fx.Utf8(24, 59, 1), "┴") << "the frame is whole again";
    EXPECT_EQ(r.fx.Utf8(12, 1, 1), "├");
    EXPECT_EQ(r.fx.Utf8(9, 3, 4), "DOB:");
  }
}

// Everything the view drew is painted over when it closes: the screen is
// then exactly the record screen of the record shown, in every scheme and on
// every page.
TEST(ListView, ClosingLeavesNothingOfTheView) {
  for (int scheme : {0, 1, 2})
    for (int page : {1, 2, 3, 4})
      for (bool enter : {false, true}) {
        SCOPED_TRACE(testing::Message() << "scheme " << scheme << " page " << page
                                        << (enter ? " Enter" : " Esc"));
        Rig r(scheme, 30);
        r.Show(enter ? 20 : 3);
        const std::string want = ScreenImage(r.fx.con);
        r.Show(3);
        r.kb.Keys(std::string(1, char('0' + page)));
        r.kb.Ext(key::kDown);
        r.kb.Ext(key::kPgDn);
        r.kb.Ext(key::kUp);  // records 3..21 shown, the bar on 20
        r.kb.Keys(enter ? "\r" : "\x1b");
        UserListView(r.app);
        EXPECT_EQ(r.app.store.currentRecord, enter ? 20 : 3);
        const std::string got = ScreenImage(r.fx.con);
        for (size_t i = 0; i < got.size(); i += 3)
          if (got.compare(i, 3, want, i, 3) != 0) {
            ADD_FAILURE() << "cell (" << i / 3 / 80 + 1 << ", " << i / 3 % 80 + 1 << ") differs";
            break;
          }
      }
}

TEST(ListView, TheIKeyOfTheRecordScreenOpensIt) {
  Rig r(2, 30);
  r.Show(4);
  r.kb.Keys("i");
  r.kb.Ext(key::kDown);
  r.kb.Keys("\r");
  r.kb.Keys("I");  // either case
  r.kb.Ext(key::kEnd);
  r.kb.Keys("\x1b");
  EXPECT_THROW(CommandLoop(r.app), ScriptExhausted);
  EXPECT_EQ(r.app.store.currentRecord, 5);
  EXPECT_EQ(r.fx.Utf8(4, 3, 6), "User 6");
  EXPECT_EQ(r.fx.Utf8(2, 63, 5), "    6");
}

TEST(ListView, WorksInRestoreModeFromTheCommandLoop) {
  Rig r(2, 3);
  std::vector<UserRecord> purged;
  for (const char* name : {"Gone A", "Gone B", "Gone C"}) purged.push_back(fixture::MakeUser(name));
  fixture::WriteUserFile(r.fx.Path("USER.PRG"), purged);
  r.app.store.userPath = r.app.store.base + ".PRG";
  r.app.store.restoreMode = true;
  r.app.browser.legendGreyed = true;
  r.Show(0);
  r.kb.Keys("i");
  r.kb.Ext(key::kEnd);
  r.kb.Keys("\r");
  EXPECT_THROW(CommandLoop(r.app), ScriptExhausted);
  EXPECT_EQ(r.app.store.currentRecord, 2);
  EXPECT_EQ(r.fx.Utf8(4, 3, 6), "Gone C");
  EXPECT_EQ(r.fx.Utf8(19, 3, 26), "│       RESTORE USER MODE!");
  EXPECT_TRUE(r.app.browser.legendGreyed);
  EXPECT_EQ(r.fx.con.Fg(22, 3), 0) << "the legend greyed again (Color2: black on boxBg)";
  EXPECT_EQ(r.fx.con.Bg(22, 3), r.app.colors.boxBg);
}

TEST(ListView, AndSearchReachRecordsBeyond32767) {
  Rig r(2, 1);
  UserRecord last = ScreenFixture::MakeRecord(39999);
  last.SetCity("Far End");
  r.fx.WriteUserRecord(39999, last);  // the records between are a hole of zeros
  r.app.store.highestRecord = 39999;
  r.kb.Ext(key::kEnd);
  r.OpenDry(0);
  EXPECT_EQ(r.fx.Utf8(2, 63, 5), "40000");
  EXPECT_EQ(r.Name(23), Rig::UserName(39999));

  r.kb.Keys("cfar end\r");
  r.Show(0);
  SearchCommand(r.app);
  EXPECT_EQ(r.app.store.currentRecord, 39999);
  EXPECT_EQ(r.fx.Utf8(2, 56, 21), "Record 40000 of 40000");
}

}  // namespace
}  // namespace tav
