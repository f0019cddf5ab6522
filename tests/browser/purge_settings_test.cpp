#include "browser/purge_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/menu_fixture.h"
#include "platform/keyboard.h"
#include "support/test_keys.h"
#include "screen/colors.h"
#include "startup/config.h"

namespace tav::test {
namespace {


// The screen opened from the Global pull-down through the real menu loops:
// G opens Global, P the purge settings; after the screen's own keys, Up puts
// the pull-down's highlight back where it was when P was pressed, then Esc
// and Esc leave the menus.
class PurgeSettingsTest : public GlobalScreenFixture {
 protected:

  uint8_t& Flag(int slot) { return p.app.cfg.bytes[size_t(ConfigSettings::kPurgeFlag + slot)]; }

  // Runs the screen with `keys` (its closing Esc and any prompt answer
  // included). The menus' own closing keys wait until any " saved!" box has
  // timed out.
  void Run(const std::vector<std::string>& keys) {
    base_ = p.kb.shots.size();
    p.kb.Push("G");
    p.kb.Push("P");
    for (const auto& k : keys) p.kb.Push(k);
    p.kb.Push(kUp, 10'000);
    p.kb.Push(kEsc);
    p.kb.Push(kEsc);
    RunMenu();
    ASSERT_EQ(p.kb.Remaining(), 0u);
  }

};

struct Shown {
  int top, sel;  // first visible and highlighted class (0-based), -1 unknown
};

// Reads the window of a "lvlNN" list off the screen: the class on row 7 and
// the row carrying the highlight bar.
Shown ShownList(const Console& s, int barBg) {
  Shown r{-1, -1};
  r.top = std::stoi(s.Text(7, 48, 2)) - 1;
  for (int row = 7; row <= 18; ++row)
    if (s.Bg(row, 43) == barBg) r.sel = std::stoi(s.Text(row, 48, 2)) - 1;
  return r;
}

// ---- layout ----

TEST_F(PurgeSettingsTest, OneClassBoxHangsFromTheBarKeepsItsHighlightAndClosesWithoutTrace) {
  p.app.tables.classTable = {{10, "Twit", 'T', 0}};
  Run({kUp, kDown, kHome, kEnd, kPgUp, kPgDn, kEsc});
  const Console& s = At(0);
  EXPECT_EQ(U8(s, 4, 40, 1), "┬");
  EXPECT_EQ(U8(s, 4, 74, 1), "┬");
  EXPECT_EQ(U8(s, 4, 48, 1), "─");  // the pull-down's joints are gone
  EXPECT_EQ(U8(s, 4, 67, 1), "─");
  EXPECT_EQ(U8(s, 5, 40, 36), "│  Access      Prg  #Days  <Call  │█");
  EXPECT_EQ(U8(s, 6, 40, 36), "├" + Rep("─", 33) + "┤█");
  EXPECT_EQ(U8(s, 7, 40, 36), "│  Twit        NO       0      0  │█");
  EXPECT_EQ(U8(s, 8, 40, 36), "└" + Rep("─", 33) + "┘█");
  EXPECT_EQ(U8(s, 9, 41, 35), Rep("▀", 35));
  EXPECT_EQ(s.Fg(5, 43), c.brightWhite);
  EXPECT_EQ(s.Bg(5, 43), c.barBg);
  EXPECT_EQ(s.Fg(5, 40), c.boxFg);
  EXPECT_EQ(s.Fg(5, 75), c.grey);
  // Every movement key keeps the single class highlighted: nothing changes.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(ScreenImage(At(i)), ScreenImage(s)) << i;
  // Closing restores the bar's line and everything the box covered.
  EXPECT_EQ(ScreenImage(AfterClosing()), ScreenImage(BeforeOpening()));
  EXPECT_FALSE(PromptShown());
}

TEST_F(PurgeSettingsTest, TwelveRowsAtMostWithArrowsAndAFullRestore) {
  MakeClasses(13);
  Run({kEsc});
  const Console& s = At(0);
  EXPECT_EQ(U8(s, 7, 40, 36), "│  A lvl01     NO       0      0  ↑█");
  EXPECT_EQ(U8(s, 18, 40, 36), "│  L lvl12     NO       0      0  ↓█");
  EXPECT_EQ(s.Fg(7, 74), c.lightCyan);
  EXPECT_EQ(s.Fg(18, 74), c.lightCyan);
  EXPECT_EQ(U8(s, 19, 40, 36), "└" + Rep("─", 33) + "┘█");
  EXPECT_EQ(U8(s, 20, 41, 35), Rep("▀", 35));
  EXPECT_EQ(ScreenImage(AfterClosing()), ScreenImage(BeforeOpening()));
}

TEST_F(PurgeSettingsTest, ShowsEveryPurgingFlagAsYesAndLargeThresholdsAsTheLargestThatFits) {
  Flag(0) = 2;
  Flag(1) = 255;
  Flag(2) = 1;
  SetPurgeDays(p.app.cfg, 0, 123456);
  SetPurgeCalls(p.app.cfg, 0, 99999);
  SetPurgeDays(p.app.cfg, 1, -5);
  SetPurgeCalls(p.app.cfg, 1, -123456);
  SetPurgeDays(p.app.cfg, 2, 0);
  SetPurgeCalls(p.app.cfg, 2, 100000);
  Run({kEsc});
  const Console& s = At(0);
  EXPECT_EQ(s.Text(7, 42, 30), " Twit        YES  99999  99999");
  EXPECT_EQ(s.Text(8, 42, 30), " Normal      YES     -5  -9999");
  EXPECT_EQ(s.Text(9, 42, 30), " Sysop       YES      0  99999");
  EXPECT_EQ(PurgeDays(p.app.cfg, 0), 123456);  // shown, never rewritten
  EXPECT_FALSE(p.app.cfg.configModified);
}

// ---- colours ----

struct SchemeCase {
  int scheme;
  int valueBg;  // background of the settings values
};

class PurgeSettingsColors : public PurgeSettingsTest,
                            public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(PurgeSettingsColors, RowsValuesAndCurrentField) {
  p.SetScheme(GetParam().scheme);
  Run({kEsc});
  const Console& s = At(0);
  const int barFg = GetParam().scheme == 0 ? 0 : c.brightWhite;
  // The highlighted row and its current field (Prg) carry the bar.
  for (int col : {43, 44, 55}) {
    EXPECT_EQ(s.Fg(7, col), barFg) << col;
    EXPECT_EQ(s.Bg(7, col), c.barBg) << col;
  }
  EXPECT_EQ(s.Fg(7, 60), c.textFg);
  EXPECT_EQ(s.Bg(7, 60), GetParam().valueBg);
  // An ordinary row: hot letter, name, values.
  EXPECT_EQ(s.Fg(8, 43), c.lightCyan);
  EXPECT_EQ(s.Fg(8, 44), c.lightBlue);
  EXPECT_EQ(s.Bg(8, 44), c.boxBg);
  for (int col : {55, 60, 67}) {
    EXPECT_EQ(s.Fg(8, col), c.textFg) << col;
    EXPECT_EQ(s.Bg(8, col), GetParam().valueBg) << col;
  }
  EXPECT_EQ(s.Bg(8, 58), c.boxBg);  // the blanks between values are the row's
}

INSTANTIATE_TEST_SUITE_P(Schemes, PurgeSettingsColors,
                         ::testing::Values(SchemeCase{0, 0}, SchemeCase{1, 7}, SchemeCase{2, 0}));

// In Color2 the bottom shadow follows the black value areas beneath it.
TEST_F(PurgeSettingsTest, Color2ShadowSegmentsFollowTheRowItFallsOn) {
  struct Case {
    int classes;
    std::string segments;  // S on screenBg, B on black, from column 41
  };
  const auto runs = [](std::initializer_list<std::pair<int, char>> parts) {
    std::string s;
    for (auto [n, ch] : parts) s += std::string(size_t(n), ch);
    return s;
  };
  for (const Case& k :
       {Case{1, runs({{8, 'S'}, {12, 'B'}, {10, 'S'}, {5, 'B'}})}, Case{2, runs({{35, 'S'}})},
        Case{3, runs({{35, 'B'}})}, Case{4, runs({{35, 'S'}})},
        Case{5, runs({{6, 'B'}, {11, 'S'}, {5, 'B'}, {8, 'S'}, {5, 'B'}})},
        Case{9, runs({{35, 'B'}})}, Case{12, runs({{17, 'B'}, {10, 'S'}, {1, 'B'}, {7, 'S'}})}}) {
    MakeClasses(k.classes);
    Run({kEsc});
    const Console& s = At(0);
    const int row = 8 + k.classes;
    std::string seen;
    for (int col = 41; col <= 75; ++col) {
      EXPECT_EQ(s.Fg(row, col), c.grey);
      seen += s.Bg(row, col) == 0 ? 'B' : s.Bg(row, col) == c.screenBg ? 'S' : '?';
    }
    EXPECT_EQ(U8(s, row, 41, 35), Rep("▀", 35)) << k.classes;
    EXPECT_EQ(seen, k.segments) << k.classes;
  }
}

TEST_F(PurgeSettingsTest, Color1ShadowLiesOnTheScreenBackground) {
  p.SetScheme(1);
  MakeClasses(5);
  Run({kEsc});
  for (int col = 41; col <= 75; ++col) EXPECT_EQ(At(0).Bg(13, col), c.screenBg) << col;
}

// ---- moving through the list ----

struct MoveCase {
  int classes;
  std::vector<std::string> keys;
  int top, sel;
};

class PurgeSettingsMoves : public PurgeSettingsTest,
                           public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PurgeSettingsMoves, HighlightAndWindow) {
  const MoveCase& m = GetParam();
  MakeClasses(m.classes);
  std::vector<std::string> keys = m.keys;
  keys.push_back(kEsc);
  Run(keys);
  const Console& s = At(int(m.keys.size()));
  const Shown shown = ShownList(s, c.barBg);
  EXPECT_EQ(shown.top, m.top);
  EXPECT_EQ(shown.sel, m.sel);
  EXPECT_EQ(U8(s, 7, 74, 1), "↑");
  EXPECT_EQ(U8(s, 18, 74, 1), "↓");
  // The row editor resumes on the new row in the Prg column.
  EXPECT_EQ(s.Bg(7 + m.sel - m.top, 55), c.barBg);
}

std::vector<std::string> Times(int n, const std::string& k) {
  return std::vector<std::string>(size_t(n), k);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PurgeSettingsMoves,
    ::testing::Values(MoveCase{13, {}, 0, 0}, MoveCase{13, Times(11, kDown), 0, 11},
                      MoveCase{13, Times(12, kDown), 1, 12},  // scrolls by one row
                      MoveCase{13, Times(13, kDown), 0, 0},   // wraps to the first
                      MoveCase{13, {kUp}, 1, 12},             // wraps to the last
                      MoveCase{13,
                               [] {
                                 auto k = Times(12, kUp);
                                 k.insert(k.begin(), kEnd);
                                 return k;
                               }(),
                               0, 0},
                      MoveCase{13, {kPgDn}, 1, 12}, MoveCase{13, {kPgDn, kPgUp}, 0, 0},
                      MoveCase{13, {kEnd, kHome}, 0, 0}, MoveCase{13, {"M"}, 1, 12},
                      MoveCase{13, {"m", "a"}, 0, 0}, MoveCase{13, {"z", "#"}, 0, 0},
                      MoveCase{30, {kPgDn}, 12, 12}, MoveCase{30, {kPgDn, kPgDn}, 18, 29},
                      MoveCase{30, {kPgDn, kPgDn, kPgUp}, 6, 17},
                      MoveCase{30, {kPgDn, kPgDn, kPgUp, kPgUp}, 0, 0},
                      MoveCase{30, {kEnd, "M"}, 12, 12},  // above the window: the first row
                      MoveCase{30, {kEnd, "L"}, 11, 11},
                      MoveCase{30, {kEnd, "K"}, 0, 10},   // fewer than 11 above it: the top
                      MoveCase{30, {"T"}, 8, 19},         // below the window: the last row
                      MoveCase{30, {kEnd, "T"}, 18, 19},  // visible: only the highlight moves
                      MoveCase{30, {"1"}, 16, 27}));      // hot keys need not be letters

TEST_F(PurgeSettingsTest, FewClassesIgnorePageKeysAndShowNoArrows) {
  Run({kDown, kPgDn, kPgUp, kEsc});
  EXPECT_EQ(ScreenImage(At(2)), ScreenImage(At(1)));
  EXPECT_EQ(ScreenImage(At(3)), ScreenImage(At(1)));
  EXPECT_EQ(At(1).Bg(8, 43), c.barBg);
  EXPECT_EQ(U8(At(0), 7, 74, 1), "│");
  EXPECT_EQ(U8(At(0), 9, 74, 1), "│");
}

// ---- the row editor ----

TEST_F(PurgeSettingsTest, ColumnStaysWhenTheHighlightMoves) {
  Run({kRight, kDown, kRight, kEsc});
  EXPECT_EQ(At(1).Bg(7, 60), c.barBg);
  EXPECT_EQ(At(1).Bg(7, 55), 0);  // Color2: values on black
  EXPECT_EQ(At(2).Bg(8, 60), c.barBg);
  EXPECT_EQ(At(2).Bg(7, 60), 0);
  EXPECT_EQ(At(3).Bg(8, 67), c.barBg);
  EXPECT_EQ(At(3).Bg(8, 60), 0);
}

struct ToggleCase {
  int flag;
  std::vector<std::string> keys;  // before the closing Esc
  int after;
  bool modified;
};

class PurgeSettingsToggle : public PurgeSettingsTest,
                            public ::testing::WithParamInterface<ToggleCase> {};

// A row counts as changed when its values differ on leaving it from what
// they were on entering it; an unsaved change stays in memory.
TEST_P(PurgeSettingsToggle, PrgAndConfigModified) {
  const ToggleCase& t = GetParam();
  Flag(0) = uint8_t(t.flag);
  std::vector<std::string> keys = t.keys;
  keys.push_back(kEsc);
  if (t.modified) keys.push_back("N");
  Run(keys);
  EXPECT_EQ(Flag(0), t.after);
  EXPECT_EQ(p.app.cfg.configModified, t.modified);
  EXPECT_EQ(PromptShown(), t.modified);
  EXPECT_EQ(U8(At(int(t.keys.size())), 7, 55, 3), t.after ? "YES" : "NO ");
  EXPECT_FALSE(CfgExists());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PurgeSettingsToggle,
    ::testing::Values(ToggleCase{0, {kEnter, " "}, 0, false}, ToggleCase{0, {kEnter}, 1, true},
                      ToggleCase{2, {kEnter}, 0, true},
                      ToggleCase{2, {kEnter, kEnter}, 1, true},  // 1 is not the 2 it was
                      ToggleCase{0, {kRight, " ", kRight, " "}, 0, false},
                      ToggleCase{0, {kRight, kRight, kRight, " "}, 1, true},
                      ToggleCase{0, {kLeft, kLeft, kLeft, " "}, 1, true},
                      // Changed on leaving the row; toggling back later stays a change.
                      ToggleCase{0, {kEnter, kDown, kUp, kEnter}, 0, true}));

struct EditCase {
  int32_t days;
  std::vector<std::string> keys;  // before the closing Esc
  int32_t after;
  bool modified;
};

class PurgeSettingsEdit : public PurgeSettingsTest,
                          public ::testing::WithParamInterface<EditCase> {};

TEST_P(PurgeSettingsEdit, DaysThroughTheFieldEditor) {
  const EditCase& e = GetParam();
  SetPurgeDays(p.app.cfg, 0, e.days);
  std::vector<std::string> keys = {kRight, kEnter};
  keys.insert(keys.end(), e.keys.begin(), e.keys.end());
  keys.push_back(kEsc);
  if (e.modified) keys.push_back("N");
  Run(keys);
  EXPECT_EQ(PurgeDays(p.app.cfg, 0), e.after);
  EXPECT_EQ(PurgeCalls(p.app.cfg, 0), 0);
  EXPECT_EQ(p.app.cfg.configModified, e.modified);
  EXPECT_EQ(PromptShown(), e.modified);
  // Redrawn right-aligned and still highlighted once the editor is done.
  const Console& done = At(int(keys.size()) - (e.modified ? 2 : 1));
  const std::string shown = std::to_string(std::min<int32_t>(e.after, 99999));
  EXPECT_EQ(done.Text(7, 60, 5), std::string(5 - shown.size(), ' ') + shown);
  EXPECT_EQ(done.Bg(7, 60), c.barBg);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PurgeSettingsEdit,
    ::testing::Values(EditCase{30, {"4", "5", kEnter}, 45, true},
                      EditCase{30, {"7", kEsc}, 30, false},    // Esc keeps the text
                      EditCase{30, {"x", kEnter}, 30, false},  // digits only
                      EditCase{30, {kDel, kDel, kEnter}, 0, true},
                      EditCase{30, {kEnd, "0", "0", "0", "0", kEnter}, 30000, true},
                      EditCase{123456, {kEnter}, 123456, false},  // shown 99999, kept
                      EditCase{123456, {kEnd, kLeft, "8", kEnter}, 99998, true}));

TEST_F(PurgeSettingsTest, FieldEditorStartsOnTheShownTextFilledWithShades) {
  SetPurgeCalls(p.app.cfg, 1, 30);
  Run({kDown, kLeft, kEnter, "5", kEnter, kEsc, "N"});
  EXPECT_EQ(U8(At(3), 8, 67, 5), "30░░░");
  const Console& typed = At(4);
  EXPECT_EQ(U8(typed, 8, 67, 5), "50░░░");  // "5" typed over the "3"
  EXPECT_EQ(typed.Bg(8, 67), c.barBg);
  EXPECT_EQ(typed.Fg(8, 67), c.brightWhite);
  EXPECT_EQ(PurgeCalls(p.app.cfg, 1), 50);
}

// ---- closing ----

TEST_F(PurgeSettingsTest, YesToTheSavePromptWritesTheSettings) {
  SetPurgeDays(p.app.cfg, 2, 90);
  Run({kUp, kEnter, kEsc, "Y", "x"});  // x closes the " saved!" box
  EXPECT_EQ(U8(At(3), 14, 31, 21), kSave);
  EXPECT_FALSE(p.app.cfg.configModified);
  const std::string f = ReadCfg();
  ASSERT_EQ(f.size(), 2050u);
  EXPECT_EQ(uint8_t(f[ConfigSettings::kPurgeFlag + 2]), 1);
  EXPECT_EQ(uint8_t(f[ConfigSettings::kPurgeDays + 8]), 90);
  EXPECT_NE(U8(At(4), 19, 4, 52).find("TAV.CFG saved!"), std::string::npos);
}

TEST_F(PurgeSettingsTest, EscAtTheSavePromptKeepsTheChangeInMemoryOnly) {
  Run({kEnter, kEsc, kEsc});
  EXPECT_EQ(Flag(0), 1);
  EXPECT_TRUE(p.app.cfg.configModified);
  EXPECT_FALSE(CfgExists());
}

TEST_F(PurgeSettingsTest, WithoutClassesOnlyEscCloses) {
  p.app.tables.classTable.clear();
  Run({kEnter, kDown, "T", kEsc});
  EXPECT_EQ(U8(At(0), 6, 40, 35), "├" + Rep("─", 33) + "┤");
  EXPECT_EQ(U8(At(0), 7, 40, 35), "└" + Rep("─", 33) + "┘");
  EXPECT_FALSE(p.app.cfg.configModified);
  EXPECT_EQ(ScreenImage(AfterClosing()), ScreenImage(BeforeOpening()));
}

}  // namespace
}  // namespace tav::test
