#include "browser/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/menu_fixture.h"
#include "platform/keyboard.h"

namespace tav::test {
namespace {

class MenuTest : public MenuFixture {
 protected:
  // Which menu-bar item carries the highlight in a screen (its column), 0 none.
  int HighlightedBarItem(const Console& c) const {
    int found = 0;
    for (int col : {6, 19, 41, 53, 67})
      if (c.Bg(3, col + 2) == p.app.colors.barBg) found = found ? -1 : col;
    return found;
  }
  bool ConfigPullDownShown(const Console& c) const {
    return U8(c, 5, 20, 17) == " Color Options   ";
  }
  bool FilePullDownShown(const Console& c) const {
    return U8(c, 5, 37, 16) == " Append Record  ";
  }
  bool GlobalPullDownShown(const Console& c) const {
    return U8(c, 5, 50, 16) == " Key   Settings ";
  }
  bool AboutShown(const Console& c) const {
    return U8(c, 5, 13, 54).find("TAV ∙ *Corvina User Editor") != std::string::npos;
  }
};

TEST_F(MenuTest, MenuBarIsDrawnWithQuitHighlighted) {
  p.kb.Push(kEsc);
  RunMenu();
  const Console& s = p.Shot(0);
  EXPECT_EQ(U8(s, 2, 4, 73), "┌" + Rep("─", 71) + "┐");
  EXPECT_EQ(U8(s, 2, 77, 1), "▄");
  EXPECT_EQ(U8(s, 3, 4, 73),
            "│   About        Configuration         File        Global        Quit   │");
  EXPECT_EQ(U8(s, 3, 77, 1), "█");
  EXPECT_EQ(U8(s, 4, 77, 1), "█");
  // Hot letters light cyan, text yellow on the screen background; Quit on the bar.
  EXPECT_EQ(s.Fg(3, 8), c.lightCyan);
  EXPECT_EQ(s.Fg(3, 9), c.textFg);
  EXPECT_EQ(s.Bg(3, 9), c.screenBg);
  EXPECT_EQ(s.Fg(3, 69), c.brightWhite);
  EXPECT_EQ(s.Bg(3, 69), c.barBg);
  EXPECT_EQ(s.Fg(3, 70), c.brightWhite);
  EXPECT_EQ(HighlightedBarItem(s), 67);
  // Color2's shadow row keeps the cells over the black value areas black.
  EXPECT_EQ(U8(s, 5, 5, 1), "▀");
  EXPECT_EQ(s.Bg(5, 5), 0);
  EXPECT_EQ(s.Bg(5, 39), c.screenBg);
  EXPECT_EQ(s.Bg(5, 49), 0);
  EXPECT_EQ(s.Bg(5, 61), c.screenBg);
  EXPECT_EQ(s.Bg(5, 77), 0);
}

TEST_F(MenuTest, MonoBarHasNoHalfBlockAndReverseHighlight) {
  p.SetScheme(0);
  p.kb.Push(kEsc);
  RunMenu();
  const Console& s = p.Shot(0);
  EXPECT_EQ(U8(s, 2, 77, 2), "  ");
  EXPECT_EQ(s.Fg(3, 69), 0);
  EXPECT_EQ(s.Bg(3, 69), 7);
  EXPECT_EQ(U8(s, 5, 3, 76), "  " + Rep("▀", 73) + " ");
}

struct NavCase {
  const char* name;
  std::vector<std::string> keys;
  int highlighted;  // bar item carrying the highlight afterwards
  char open;        // 'C', 'F', 'G', 'A' (About) or 0 for none
};

class MenuNavigation : public MenuTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(MenuNavigation, EndsOnTheExpectedItem) {
  const NavCase& nc = GetParam();
  for (const std::string& k : nc.keys) p.kb.Push(k);
  size_t probe = nc.keys.size();
  // Enough Esc to leave from wherever the case ends (the About box takes one).
  for (int i = 0; i < 3; ++i) p.kb.Push(kEsc);
  RunMenu();
  const Console& s = p.Shot(probe);
  EXPECT_EQ(HighlightedBarItem(s), nc.highlighted);
  EXPECT_EQ(ConfigPullDownShown(s), nc.open == 'C');
  EXPECT_EQ(FilePullDownShown(s), nc.open == 'F');
  EXPECT_EQ(GlobalPullDownShown(s), nc.open == 'G');
  EXPECT_EQ(AboutShown(s), nc.open == 'A');
}

const std::string L = key::Ext(key::kLeft), R = key::Ext(key::kRight), D = key::Ext(key::kDown);

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuNavigation,
    ::testing::Values(NavCase{"LeftFromQuit", {L}, 53, 0},
                      NavCase{"RightFromQuitWraps", {R}, 6, 0},
                      NavCase{"DownOnQuitDoesNothing", {D}, 67, 0},
                      NavCase{"DownOpensCurrent", {L, D}, 53, 'G'},
                      NavCase{"LowerCaseHotKey", {"c"}, 19, 'C'},
                      NavCase{"RightFromConfigOpensFile", {"C", R}, 41, 'F'},
                      NavCase{"LeftFromFileOpensConfig", {"F", L}, 19, 'C'},
                      NavCase{"LeftFromConfigOpensAbout", {"C", L}, 6, 'A'},
                      NavCase{"RightFromAboutOpensConfig", {"A", R}, 19, 'C'},
                      NavCase{"LeftFromAboutOnlyHighlightsQuit", {"A", L}, 67, 0},
                      NavCase{"RightFromGlobalOnlyHighlightsQuit", {"G", R}, 67, 0},
                      NavCase{"EscFromPullDownBackToBar", {"F", kEsc}, 41, 0},
                      NavCase{"EnterOpensCurrent", {L, L, kEnter}, 41, 'F'}),
    [](const auto& info) { return std::string(info.param.name); });

// Each pull-down hangs from the bar: joints on row 4, body, bottom border,
// the right and bottom shadows (Color2 keeps some shadow cells black), and
// its items at their column.
TEST_F(MenuTest, PullDownsAreDrawnWithTheirFramesAndItems) {
  struct PullDown {
    std::string key;
    int left, right, lastRow, itemCol, width;
    std::vector<std::string> items;
    std::vector<int> blackShadowCols;  // Color2 cells of the shadow row on black
  };
  const std::vector<PullDown> downs = {
      {"C", 18, 38, 13, 20, 17,
       {" Color Options   ", " Date Format     ", " Key Labels      ", " Log File Name   ",
        " Show Password   ", " 1Sort Ascend    ", " 2Sort Ascend    ", " SOund         √ ",
        " SaVe Settings   "},
       {19, 39}},
      {"F", 35, 54, 7, 37, 16,
       {" Append Record  ", " Pack User File ", " Restore a User "},
       {49, 50, 51, 52, 53, 54, 55}},
      {"G", 48, 67, 8, 50, 16,
       {" Key   Settings ", " Purge Settings ", " SaVe As Sorted ", " Sort User File "},
       {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68}},
  };
  for (const PullDown& d : downs) {
    p.kb.Push(d.key);
    p.kb.Push(kEsc);
  }
  p.kb.Push(kEsc);
  RunMenu();
  for (size_t i = 0; i < downs.size(); ++i) {
    const PullDown& d = downs[i];
    const Console& s = p.Shot(2 * i + 1);
    SCOPED_TRACE(d.key);
    EXPECT_EQ(U8(s, 4, d.left, 1), "┬");
    EXPECT_EQ(U8(s, 4, d.right, 1), "┬");
    for (int row = 5; row <= d.lastRow; ++row) {
      EXPECT_EQ(U8(s, row, d.left, 1), "│") << row;
      EXPECT_EQ(U8(s, row, d.right, 1), "│") << row;
      EXPECT_EQ(U8(s, row, d.right + 1, 1), "█") << row;
      EXPECT_EQ(U8(s, row, d.itemCol, d.width), d.items[size_t(row - 5)]) << row;
    }
    const int inner = d.right - d.left - 1;
    EXPECT_EQ(U8(s, d.lastRow + 1, d.left, inner + 3), "└" + Rep("─", inner) + "┘█");
    const int shadowRow = d.lastRow + 2;
    EXPECT_EQ(U8(s, shadowRow, d.left + 1, inner + 2), Rep("▀", inner + 2));
    for (int col = d.left + 1; col <= d.right + 1; ++col) {
      bool black = std::find(d.blackShadowCols.begin(), d.blackShadowCols.end(), col) !=
                   d.blackShadowCols.end();
      EXPECT_EQ(s.Bg(shadowRow, col), black ? 0 : c.screenBg) << col;
      EXPECT_EQ(s.Fg(shadowRow, col), c.grey) << col;
    }
    // The first item is highlighted; the others show a light-cyan hot letter
    // and the rest in blue on the box background.
    EXPECT_EQ(s.Bg(5, d.itemCol + 1), c.barBg);
    EXPECT_EQ(s.Fg(5, d.itemCol + 1), c.brightWhite);
    EXPECT_EQ(s.Fg(6, d.itemCol + 1), c.lightCyan);
    EXPECT_EQ(s.Fg(6, d.itemCol + 2), c.blue);
    EXPECT_EQ(s.Bg(6, d.itemCol + 2), c.boxBg);
  }
  // Configuration's items with the hot letter inside: " S" of SOund and
  // " Sa" of SaVe in the rest colour, the check in bright white.
  const Console& cfg = p.Shot(1);
  EXPECT_EQ(cfg.Fg(12, 21), c.blue);
  EXPECT_EQ(cfg.Fg(12, 22), c.lightCyan);
  EXPECT_EQ(cfg.Fg(12, 35), c.brightWhite);
  EXPECT_EQ(cfg.Fg(13, 22), c.blue);
  EXPECT_EQ(cfg.Fg(13, 23), c.lightCyan);
}

TEST_F(MenuTest, OpeningWritesAChangedRecordFirst) {
  p.app.store.rec.SetName("Changed Name");
  p.app.store.recordModified = true;
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_FALSE(p.app.store.recordModified);
  auto users = fixture::ReadUserFile(p.fx.Path("USER.BBS"));
  EXPECT_EQ(users.at(0).Name().substr(0, 12), "Changed Name");
}

TEST_F(MenuTest, LeavingRestoresTheRecordScreenRows) {
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_EQ(U8(p.fx.con, 2, 3, 5), "  TAV");
  EXPECT_EQ(U8(p.fx.con, 3, 4, 74), Rep("─", 74));
  EXPECT_EQ(p.fx.con.Fg(3, 10), c.textFg);
  EXPECT_EQ(U8(p.fx.con, 4, 3, 6), "User 1");
}

TEST_F(MenuTest, GlobalSkipsGreyedSaveAsSortedWithoutSortedOrder) {
  p.kb.Push("G");
  p.kb.PushExt(key::kDown);  // 5 -> 6
  p.kb.PushExt(key::kDown);  // 6 -> 8, row 7 skipped
  p.kb.PushExt(key::kUp);    // 8 -> 6
  p.kb.Push("v");            // greyed: nothing
  p.kb.Push(kEsc);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_EQ(U8(p.Shot(1), 7, 50, 16), " SaVe As Sorted ");
  EXPECT_EQ(p.Shot(1).Fg(7, 53), c.grey);
  EXPECT_EQ(p.Shot(1).Fg(7, 50 + 3), c.grey);
  EXPECT_EQ(p.Shot(2).Bg(6, 52), c.barBg);
  EXPECT_EQ(p.Shot(3).Bg(8, 52), c.barBg);
  EXPECT_EQ(p.Shot(3).Bg(7, 52), c.boxBg);
  EXPECT_EQ(p.Shot(4).Bg(6, 52), c.barBg);
  EXPECT_EQ(p.Shot(5).Bg(6, 52), c.barBg);  // after V: still on Purge Settings
}

TEST_F(MenuTest, GlobalOffersSaveAsSortedWhileSorted) {
  p.app.store.sortPrimary = 1;
  p.kb.Push("G");
  p.kb.PushExt(key::kDown);
  p.kb.PushExt(key::kDown);  // on row 7 now
  p.kb.Push("V");
  p.kb.Push(kEsc);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_EQ(p.Shot(1).Fg(7, 53), c.lightCyan);  // the hot V
  EXPECT_EQ(p.Shot(3).Bg(7, 52), c.barBg);
  EXPECT_EQ(p.Shot(4).Bg(5, 52), c.barBg);  // back on item 5 after saving
  EXPECT_EQ(p.Shot(4).Bg(7, 52), c.boxBg);
}

// The Global rows whose operations are not built yet leave the pull-down
// drawn again with their row highlighted.
TEST_F(MenuTest, GlobalItemsRedrawWithTheirRowHighlighted) {
  p.kb.Push("G");
  p.kb.Push("k");
  p.kb.Push(kEsc);  // closes the key settings
  p.kb.Push("P");
  p.kb.Push(kEsc);  // closes the purge settings
  p.kb.Push("S");
  p.kb.Push(kEsc);  // closes the sort dialog
  p.kb.Push(kEsc);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_TRUE(GlobalPullDownShown(p.Shot(5)));
  EXPECT_EQ(p.Shot(3).Bg(5, 52), c.barBg);
  EXPECT_EQ(p.Shot(5).Bg(6, 52), c.barBg);
  EXPECT_EQ(p.Shot(5).Bg(5, 52), c.boxBg);
  EXPECT_EQ(p.Shot(7).Bg(8, 52), c.barBg);
  EXPECT_TRUE(GlobalPullDownShown(p.Shot(7)));
}

TEST_F(MenuTest, DeclinedFileOperationKeepsPullDownCompletedClosesAll) {
  p.kb.Push("F");
  p.kb.Push("p");
  p.kb.Push("n");  // the purge declined: the pull-down stays
  p.kb.Push("a");
  p.kb.Push("n");  // declined: stays open
  p.kb.Push("A");
  p.kb.Push("y");  // appended: every menu closes
  p.kb.Push("never read");
  RunMenu();
  EXPECT_TRUE(FilePullDownShown(p.Shot(3)));
  EXPECT_EQ(p.Shot(3).Bg(6, 39), c.barBg);
  EXPECT_TRUE(FilePullDownShown(p.Shot(5)));
  EXPECT_EQ(p.Shot(5).Bg(5, 39), c.barBg);
  EXPECT_EQ(p.kb.Remaining(), 1u);
  EXPECT_EQ(p.app.store.highestRecord, 3);
  EXPECT_EQ(U8(p.fx.con, 2, 3, 5), "  TAV");  // the record screen is back
  EXPECT_EQ(U8(p.fx.con, 2, 56, 21), "Record     4 of     4");
}

TEST_F(MenuTest, FileRestoreDeclinedKeepsItsRowHighlighted) {
  p.kb.Push("F");
  p.kb.PushExt(key::kUp);  // wraps to Restore
  p.kb.Push(kEnter);
  p.kb.Push("N");  // "  Restore User(s)?  "
  p.kb.Push(kEsc);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_EQ(p.Shot(2).Bg(7, 39), c.barBg);
  EXPECT_EQ(U8(p.Shot(3), 14, 31, 20), "  Restore User(s)?  ");
  EXPECT_TRUE(FilePullDownShown(p.Shot(4)));
  EXPECT_EQ(p.Shot(4).Bg(7, 39), c.barBg);
  EXPECT_FALSE(p.app.store.restoreMode);
}

TEST_F(MenuTest, AboutBoxWaitsThirtySeconds) {
  // A key just before the 30 seconds are up still finds the box.
  p.kb.Push("A");
  p.kb.Push("X", 29'900);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_TRUE(AboutShown(p.Shot(1)));
  EXPECT_EQ(U8(p.Shot(1), 5, 13, 54),
            "         TAV ∙ *Corvina User Editor ∙ v1.01" + std::string(11, ' '));
  EXPECT_EQ(U8(p.Shot(1), 4, 12, 1), "┬");
  EXPECT_EQ(U8(p.Shot(1), 5, 68, 1), "█");
  EXPECT_FALSE(AboutShown(p.Shot(2)));
  EXPECT_EQ(U8(p.Shot(2), 4, 12, 1), "─");
  EXPECT_EQ(HighlightedBarItem(p.Shot(2)), 6);
}

TEST_F(MenuTest, AboutBoxClosesByItselfAfterThirtySeconds) {
  p.kb.Push("A");
  p.kb.Push(kEsc, 30'200);
  RunMenu();
  EXPECT_FALSE(AboutShown(p.Shot(1)));
  EXPECT_GE(p.kb.times.at(1), 30'000);
  EXPECT_EQ(HighlightedBarItem(p.Shot(1)), 6);
}

struct QuitCase {
  const char* name;
  bool changed;
  std::string answer;  // "" when no question is expected
  bool saved;
};

class MenuQuit : public MenuTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(MenuQuit, AsksOnlyWhenSettingsChanged) {
  const QuitCase& qc = GetParam();
  p.app.cfg.configModified = qc.changed;
  p.app.cfg.dateFormat = 2;
  p.kb.Push(kEnter);  // the bar opens on Quit
  if (!qc.answer.empty()) p.kb.Push(qc.answer);
  EXPECT_TRUE(RunMenuToQuit());
  EXPECT_EQ(p.kb.Remaining(), 0u);
  if (!qc.answer.empty()) {
    EXPECT_EQ(U8(p.Shot(1), 14, 31, 21), " Save Configuration? ");
  }
  EXPECT_EQ(CfgExists(), qc.saved);
  if (qc.saved) {
    EXPECT_EQ(ReadCfg().size(), 2050u);
    EXPECT_EQ(uint8_t(ReadCfg()[1]), 2);
    EXPECT_FALSE(p.app.cfg.configModified);
  }
  EXPECT_EQ(p.fx.con.Row(), 24);
  EXPECT_EQ(p.fx.con.Col(), 1);
  EXPECT_EQ(p.fx.con.CurFg(), c.textFg);
  EXPECT_EQ(p.fx.con.CurBg(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, MenuQuit,
                         ::testing::Values(QuitCase{"Unchanged", false, "", false},
                                           QuitCase{"Yes", true, "y", true},
                                           QuitCase{"EnterIsYes", true, "\r", true},
                                           QuitCase{"No", true, "N", false},
                                           QuitCase{"Esc", true, "\x1b", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, QuitByLetterSavesWithMessageAndLeavesYellow) {
  p.app.cfg.configModified = true;
  p.kb.Push("q");
  p.kb.Push("Y");
  EXPECT_TRUE(RunMenuToQuit());
  EXPECT_TRUE(CfgExists());
  EXPECT_EQ(p.fx.con.CurFg(), c.yellow);
  EXPECT_EQ(p.fx.con.CurBg(), 0);
  // The " saved!" message stood for its two seconds (the fake clock moved).
  EXPECT_GE(p.fx.clock.ms, 2000);
  EXPECT_GE(p.fx.con.Bells(), 1);
}

}  // namespace
}  // namespace tav::test
