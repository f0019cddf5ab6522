#include "browser/key_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/menu_fixture.h"
#include "platform/keyboard.h"
#include "support/test_keys.h"
#include "startup/config.h"
#include "userfile/conversions.h"

namespace tav::test {
namespace {

const std::string kTab = "\t", kCtrlP = "\x10";
const std::string kHelp1 = "Space/Enter toggle settings, +/-";
const std::string kHelp2 = "sets ALL, Tab toggles Access <->";
const std::string kHelp3 = "Keys, Ctl-P to process settings.";

int16_t Selection(const ConfigSettings& cfg, int slot) {
  const size_t at = size_t(ConfigSettings::kGlobalClassSelect + 2 * slot);
  return int16_t(uint16_t(cfg.bytes[at] | (cfg.bytes[at + 1] << 8)));
}

// Key k's label and action cells (k 0-31: "1"-"8", "A"-"X").
int KeyRow(int k) { return 10 + k % 8; }
int KeyCol(int k) { return 26 + 8 * (k / 8); }

// The screen opened from the Global pull-down through the real menu loops:
// G opens Global, K the key settings; after the screen's own keys, Esc and
// Esc leave the menus. The processing is a stand-in that records what it
// saw and does what the test asks of it.
class KeySettingsTest : public GlobalScreenFixture {
 protected:
  KeySettingsTest() {
    p.app.engines.processKeys = [this](App& a, maint::Progress& progress) {
        ++runs;
        during = a.con;
        if (onRun) onRun(a);
        if (refusal) progress.Refused(*refusal, refusalDetail);
        maint::GlobalKeysResult r;
        r.refused = refusal;
        if (refusal) r.detail = refusalDetail;
        r.examined = 3;
        return r;
    };
  }

  // Runs the screen with `keys` (its closing Esc and any prompt answer
  // included). The menus' own closing keys wait until any timed box is gone.
  void Run(const std::vector<std::string>& keys) {
    base_ = p.kb.shots.size();
    p.kb.Push("G");
    p.kb.Push("K");
    for (const auto& k : keys) p.kb.Push(k);
    p.kb.Push(kEsc, 10'000);
    p.kb.Push(kEsc);
    RunMenu();
    ASSERT_EQ(p.kb.Remaining(), 0u);
  }
  // The key whose label carries the highlight bar, -1 for none.
  int HighlightedKey(const Console& s) const {
    int found = -1;
    for (int k = 0; k < 32; ++k)
      if (s.Bg(KeyRow(k), KeyCol(k) + 1) == c.barBg) {
        EXPECT_EQ(found, -1) << "two keys highlighted";
        found = k;
      }
    return found;
  }
  void ExpectHelpLines(const Console& s) const {
    EXPECT_EQ(s.Text(19, 26, 32), kHelp1);
    EXPECT_EQ(s.Text(20, 26, 32), kHelp2);
    EXPECT_EQ(s.Text(21, 26, 32), kHelp3);
  }

  int runs = 0;
  Console during;  // the screen while the processing ran
  std::function<void(App&)> onRun;
  std::optional<maint::Refusal> refusal;
  std::string refusalDetail;
};

// ---- layout and colours ----

TEST_F(KeySettingsTest, BoxFrameListGridHelpAndShadow) {
  SetGlobalClassSelect(p.app.cfg, 1, 1);
  SetGlobalKeyAction(p.app.cfg, 8, 1);
  SetGlobalKeyAction(p.app.cfg, 31, 2);
  Run({kEsc});
  const Console& s = At(0);
  EXPECT_EQ(U8(s, 7, 3, 57), "┌" + Rep("─", 20) + "┬" + Rep("─", 34) + "┐");
  EXPECT_EQ(U8(s, 8, 3, 58), "│  Access       Set  │               Keys               │█");
  EXPECT_EQ(U8(s, 9, 3, 58), "├" + Rep("─", 20) + "┼" + Rep("─", 34) + "┤█");
  EXPECT_EQ(U8(s, 10, 3, 22), "│  Twit         NO   │");
  EXPECT_EQ(U8(s, 11, 3, 22), "│  Normal       YES  │");
  EXPECT_EQ(U8(s, 12, 3, 22), "│  Sysop        NO   │");
  for (int row = 13; row <= 21; ++row) EXPECT_EQ(U8(s, row, 3, 21), "│" + Rep(" ", 20)) << row;
  EXPECT_EQ(U8(s, 10, 24, 37), "│  1   -   A  ON   I   -   Q   -   │█");
  EXPECT_EQ(U8(s, 17, 24, 37), "│  8   -   H   -   P   -   X  OFF  │█");
  EXPECT_EQ(U8(s, 18, 22, 39), "  ├" + Rep("─", 34) + "┤█");
  EXPECT_EQ(U8(s, 19, 24, 37), "│ " + kHelp1 + " │█");
  ExpectHelpLines(s);
  EXPECT_EQ(U8(s, 22, 3, 58), "└" + Rep("─", 20) + "┴" + Rep("─", 34) + "┘█");
  EXPECT_EQ(U8(s, 23, 3, 58), " " + Rep("▀", 57));
  EXPECT_EQ(s.Fg(23, 60), c.grey);
  EXPECT_EQ(s.Fg(8, 60), c.grey);
  EXPECT_EQ(s.Fg(7, 3), c.boxFg);
  EXPECT_EQ(s.Bg(7, 3), c.boxBg);
}

struct SchemeCase {
  int scheme;
  int barFg;           // text on the highlight bar
  int valueBg;         // selection and action values
  int helpFg, helpBg;  // the help lines
  int noteFg, noteBg;  // the text of the small boxes
};

class KeySettingsColors : public KeySettingsTest,
                          public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(KeySettingsColors, ListGridValuesAndHelp) {
  const SchemeCase& k = GetParam();
  p.SetScheme(k.scheme);
  Run({kTab, kCtrlP, "x", kEsc});
  const Console& list = At(0);  // the class list has the focus
  for (int col : {5, 6, 22}) {  // the heading's highlighted part
    EXPECT_EQ(list.Fg(8, col), k.barFg) << col;
    EXPECT_EQ(list.Bg(8, col), c.barBg) << col;
  }
  EXPECT_EQ(list.Bg(8, 4), c.boxBg);
  EXPECT_EQ(list.Bg(8, 26), c.boxBg);  // the grid's heading is not highlighted
  for (int col : {5, 6, 18}) {         // the highlighted class
    EXPECT_EQ(list.Fg(10, col), k.barFg) << col;
    EXPECT_EQ(list.Bg(10, col), c.barBg) << col;
  }
  EXPECT_EQ(list.Fg(11, 6), c.lightCyan);  // an ordinary class: its hot letter
  EXPECT_EQ(list.Fg(11, 7), c.lightBlue);
  EXPECT_EQ(list.Bg(11, 7), c.boxBg);
  for (int row : {10, 11}) {
    EXPECT_EQ(list.Fg(row, 19), c.textFg) << row;
    EXPECT_EQ(list.Bg(row, 19), k.valueBg) << row;
  }
  EXPECT_EQ(list.Fg(10, 27), c.lightCyan);  // key "1" not highlighted yet
  EXPECT_EQ(list.Bg(10, 27), c.boxBg);
  EXPECT_EQ(list.Fg(10, 31), c.textFg);
  EXPECT_EQ(list.Bg(10, 31), k.valueBg);
  EXPECT_EQ(list.Fg(19, 26), k.helpFg);
  EXPECT_EQ(list.Bg(19, 26), k.helpBg);

  const Console& grid = At(1);  // after Tab
  EXPECT_EQ(grid.Bg(8, 26), c.barBg);
  EXPECT_EQ(grid.Fg(8, 40), k.barFg);
  EXPECT_EQ(grid.Bg(8, 5), c.boxBg);
  for (int col : {5, 6, 18}) {  // the class keeps its place in light cyan
    EXPECT_EQ(grid.Fg(10, col), c.lightCyan) << col;
    EXPECT_EQ(grid.Bg(10, col), c.boxBg) << col;
  }
  for (int col : {26, 27, 28}) {
    EXPECT_EQ(grid.Fg(10, col), k.barFg) << col;
    EXPECT_EQ(grid.Bg(10, col), c.barBg) << col;
  }
  EXPECT_EQ(grid.Bg(10, 31), k.valueBg);

  const Console& note = At(2);  // after Ctrl-P: nothing to process
  EXPECT_EQ(note.Text(20, 29, 26), "No Access/Keys to Process!");
  EXPECT_EQ(note.Fg(20, 28), k.noteFg);
  EXPECT_EQ(note.Bg(20, 28), k.noteBg);
  EXPECT_EQ(note.Fg(20, 26), c.boxFg);
  EXPECT_EQ(note.Bg(20, 26), c.boxBg);
}

INSTANTIATE_TEST_SUITE_P(Schemes, KeySettingsColors,
                         ::testing::Values(SchemeCase{0, 0, 0, 7, 0, 7, 0},
                                           SchemeCase{1, 15, 7, 0, 7, 15, 4},
                                           SchemeCase{2, 15, 0, 0, 7, 15, 4}));

// ---- values ----

struct ValueCase {
  int16_t before;
  std::string shown;
  int16_t after;  // after Enter
};

class KeySettingsSelection : public KeySettingsTest,
                             public ::testing::WithParamInterface<ValueCase> {};

// Every selection above 0 is processed, so every one shows "YES"; Enter
// turns one above 0 into 0 and any other into 1.
TEST_P(KeySettingsSelection, ShownAndToggled) {
  const ValueCase& v = GetParam();
  SetGlobalClassSelect(p.app.cfg, 1, v.before);
  Run({kDown, kEnter, kEsc, "N"});
  EXPECT_EQ(At(0).Text(11, 19, 3), v.shown);
  EXPECT_EQ(Selection(p.app.cfg, 1), v.after);
  EXPECT_EQ(At(2).Text(11, 19, 3), v.after > 0 ? "YES" : "NO ");
  EXPECT_TRUE(p.app.cfg.configModified);
  EXPECT_TRUE(PromptShown());
}

INSTANTIATE_TEST_SUITE_P(Values, KeySettingsSelection,
                         ::testing::Values(ValueCase{0, "NO ", 1}, ValueCase{1, "YES", 0},
                                           ValueCase{2, "YES", 0}, ValueCase{-1, "NO ", 1},
                                           ValueCase{-32768, "NO ", 1}));

class KeySettingsAction : public KeySettingsTest,
                          public ::testing::WithParamInterface<ValueCase> {};

// Only 1 and 2 change keys; any other action shows " - " and Space starts it
// again at 1.
TEST_P(KeySettingsAction, ShownAndAdvanced) {
  const ValueCase& v = GetParam();
  SetGlobalKeyAction(p.app.cfg, 9, v.before);  // key "B"
  Run({kTab, "b", " ", kEsc, "N"});
  EXPECT_EQ(At(0).Text(11, 38, 3), v.shown);
  EXPECT_EQ(GlobalKeyAction(p.app.cfg, 9), v.after);
  EXPECT_EQ(At(3).Text(11, 38, 3), v.after == 1 ? "ON " : v.after == 2 ? "OFF" : " - ");
  EXPECT_TRUE(p.app.cfg.configModified);
}

INSTANTIATE_TEST_SUITE_P(Values, KeySettingsAction,
                         ::testing::Values(ValueCase{0, " - ", 1}, ValueCase{1, "ON ", 2},
                                           ValueCase{2, "OFF", 0}, ValueCase{3, " - ", 1},
                                           ValueCase{-1, " - ", 1}));

TEST_F(KeySettingsTest, PlusAndMinusSetEveryClassIncludingThoseOutOfView) {
  MakeClasses(20);
  SetGlobalClassSelect(p.app.cfg, 25, 7);  // a slot without a class stays
  Run({"+", kEnd, "-", "+", kEsc, "N"});
  EXPECT_EQ(At(1).Text(10, 19, 3), "YES");
  EXPECT_EQ(At(1).Text(21, 19, 3), "YES");
  EXPECT_EQ(At(3).Text(21, 19, 3), "NO ");  // the window at the end: 9 to 20
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Selection(p.app.cfg, i), 1) << i;
  EXPECT_EQ(Selection(p.app.cfg, 25), 7);
  EXPECT_TRUE(p.app.cfg.configModified);
}

TEST_F(KeySettingsTest, PlusMinusAndSlashSetEveryKeyAction) {
  SetGlobalKeyAction(p.app.cfg, 4, 3);
  Run({kTab, "+", "-", "/", kEsc, "N"});
  for (int k : {0, 4, 31}) {
    EXPECT_EQ(At(2).Text(KeyRow(k), KeyCol(k) + 4, 3), "ON ") << k;
    EXPECT_EQ(At(3).Text(KeyRow(k), KeyCol(k) + 4, 3), "OFF") << k;
  }
  for (int k = 0; k < 32; ++k) EXPECT_EQ(GlobalKeyAction(p.app.cfg, k), 0) << k;
  EXPECT_EQ(At(4).Text(10, 30, 3), " - ");
}

// Setting what is already set is no change; toggling a value round to where
// it started is three changes.
TEST_F(KeySettingsTest, ConfigModifiedFollowsEveryChangeAndOnlyChanges) {
  for (int i = 0; i < 3; ++i) SetGlobalClassSelect(p.app.cfg, i, 1);
  for (int k = 0; k < 32; ++k) SetGlobalKeyAction(p.app.cfg, k, 1);
  Run({"+", kTab, "+", kEsc});
  EXPECT_FALSE(p.app.cfg.configModified);
  EXPECT_FALSE(PromptShown());
  Run({kTab, kDown, " ", " ", " ", kEsc, "N"});
  EXPECT_EQ(GlobalKeyAction(p.app.cfg, 1), 1);
  EXPECT_TRUE(p.app.cfg.configModified);
  EXPECT_TRUE(PromptShown());
  EXPECT_FALSE(CfgExists());
}

// ---- focus and movement ----

TEST_F(KeySettingsTest, EachFocusStartsAtTheTop) {
  MakeClasses(20);
  Run({kDown, kDown, kTab, kDown, kRight, kShiftTab, kTab, kEsc});
  EXPECT_EQ(At(2).Bg(12, 6), c.barBg);  // the third class
  const Console& grid = At(3);
  EXPECT_EQ(grid.Fg(12, 6), c.lightCyan);
  EXPECT_EQ(grid.Bg(12, 6), c.boxBg);
  EXPECT_EQ(grid.Fg(10, 7), c.lightBlue);
  EXPECT_EQ(HighlightedKey(grid), 0);
  EXPECT_EQ(HighlightedKey(At(5)), 9);  // "B"
  const Console& back = At(6);          // Shift-Tab: the list from its first class
  EXPECT_EQ(back.Bg(10, 6), c.barBg);
  EXPECT_EQ(back.Fg(12, 6), c.lightCyan);  // an ordinary row again: only the hot letter
  EXPECT_EQ(back.Fg(12, 7), c.lightBlue);
  EXPECT_EQ(HighlightedKey(back), -1);
  EXPECT_EQ(back.Fg(11, 27), c.lightCyan);
  EXPECT_EQ(HighlightedKey(At(7)), 0);  // Tab again: key "1"
}

struct GridCase {
  std::vector<std::string> keys;  // after the Tab into the grid
  int key;                        // highlighted
};

class KeySettingsGrid : public KeySettingsTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(KeySettingsGrid, HighlightMoves) {
  std::vector<std::string> keys = {kTab};
  keys.insert(keys.end(), GetParam().keys.begin(), GetParam().keys.end());
  keys.push_back(kEsc);
  Run(keys);
  EXPECT_EQ(HighlightedKey(At(int(keys.size()) - 1)), GetParam().key);
  EXPECT_FALSE(p.app.cfg.configModified);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeySettingsGrid,
                         ::testing::Values(GridCase{{}, 0}, GridCase{{kDown}, 1},
                                           GridCase{{kUp}, 7},          // row 10 -> 17
                                           GridCase{{"h", kDown}, 8},   // H wraps to A
                                           GridCase{{"Q", kRight}, 0},  // the fourth column wraps
                                           GridCase{{kLeft}, 24}, GridCase{{"x", kLeft, kLeft}, 15},
                                           GridCase{{kEnd}, 31}, GridCase{{kEnd, kHome}, 0},
                                           GridCase{{"8"}, 7}, GridCase{{"i"}, 16},
                                           GridCase{{"9", "y", "#"}, 0}));

struct ListCase {
  std::vector<std::string> keys;
  int top, sel;  // first visible and highlighted class (0-based)
};

class KeySettingsList : public KeySettingsTest, public ::testing::WithParamInterface<ListCase> {};

// Twenty classes, twelve rows: the list moves as the purge settings list does.
TEST_P(KeySettingsList, WindowAndHighlight) {
  MakeClasses(20);
  std::vector<std::string> keys = GetParam().keys;
  keys.push_back(kEsc);
  Run(keys);
  const Console& s = At(int(keys.size()) - 1);
  EXPECT_EQ(std::stoi(s.Text(10, 11, 2)) - 1, GetParam().top);
  int sel = -1;
  for (int row = 10; row <= 21; ++row)
    if (s.Bg(row, 6) == c.barBg) sel = std::stoi(s.Text(row, 11, 2)) - 1;
  EXPECT_EQ(sel, GetParam().sel);
  EXPECT_EQ(U8(s, 10, 23, 1), "↑");
  EXPECT_EQ(U8(s, 21, 23, 1), "↓");
  EXPECT_EQ(s.Fg(21, 23), c.lightCyan);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeySettingsList,
                         ::testing::Values(ListCase{{}, 0, 0},
                                           ListCase{std::vector<std::string>(12, kDown), 1, 12},
                                           ListCase{{kUp}, 8, 19}, ListCase{{kEnd, kDown}, 0, 0},
                                           ListCase{{kPgDn}, 8, 19}, ListCase{{kPgDn, kPgUp}, 0, 0},
                                           ListCase{{"p"}, 4, 15}, ListCase{{kEnd, "c"}, 0, 2},
                                           ListCase{{kEnd, "L"}, 8, 11},
                                           ListCase{{kEnd, "H"}, 0, 7}));

// ---- processing ----

TEST_F(KeySettingsTest, NothingToProcessShowsTheNoteAndRestoresTheHelp) {
  struct Case {
    int16_t selection, action;
  };
  for (const Case& k : {Case{0, 1}, Case{1, 0}, Case{-1, 2}, Case{2, 3}}) {
    SetGlobalClassSelect(p.app.cfg, 2, k.selection);
    SetGlobalKeyAction(p.app.cfg, 5, k.action);
    Run({kCtrlP, "x", kEsc});
    EXPECT_EQ(U8(At(1), 19, 26, 32), "┌" + Rep("─", 30) + "┐");
    EXPECT_EQ(U8(At(1), 20, 26, 32), "│  No Access/Keys to Process!  │");
    EXPECT_EQ(U8(At(1), 21, 26, 32), "└" + Rep("─", 30) + "┘");
    ExpectHelpLines(At(2));
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(KeySettingsTest, NoteGoesByItselfAfterThreeSeconds) {
  // The Esc that closes the screen comes later than the note lasts; a note
  // that waited longer would take it and the screen would wait for ever.
  for (const std::string& k : {std::string("G"), std::string("K"), kCtrlP}) p.kb.Push(k);
  p.kb.Push(kEsc, 5000);
  p.kb.Push(kEsc);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_EQ(p.kb.Remaining(), 0u);
  const Console& s = p.Shot(3);
  ExpectHelpLines(s);
  EXPECT_EQ(runs, 0);
}

TEST_F(KeySettingsTest, AnsweringNoOrEscProcessesNothing) {
  SetGlobalClassSelect(p.app.cfg, 0, 1);
  SetGlobalKeyAction(p.app.cfg, 0, 2);
  Run({kCtrlP, kDown, "x", "n", kCtrlP, kEsc, kEsc});
  const Console& asked = At(1);
  EXPECT_EQ(U8(asked, 20, 26, 32), "│    Process *ALL* users? Y    │");
  EXPECT_EQ(asked.Fg(20, 31), c.brightWhite);
  EXPECT_EQ(asked.Bg(20, 31), c.red);
  EXPECT_EQ(asked.Fg(20, 52), c.yellow);
  EXPECT_EQ(asked.Bg(20, 52), c.red);
  EXPECT_EQ(asked.Fg(20, 26), c.boxFg);
  EXPECT_EQ(ScreenImage(At(3)), ScreenImage(asked));  // other keys are ignored
  ExpectHelpLines(At(4));
  ExpectHelpLines(At(6));
  EXPECT_EQ(runs, 0);
}

TEST_F(KeySettingsTest, ProcessingShowsItsBoxesAndTheCurrentUsersNewKeys) {
  SetGlobalClassSelect(p.app.cfg, 1, 1);
  SetGlobalKeyAction(p.app.cfg, 20, 1);
  // The stand-in changes the current record on disk: keys "1" and "M" on.
  onRun = [this](App&) {
    UserRecord rec = ScreenFixture::MakeRecord(0);
    rec.SetKeys(0x1 | (1u << 20));
    p.fx.WriteUserRecord(0, rec);
  };
  Run({kTab, kCtrlP, kEnter, "x", kEsc});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(U8(during, 20, 26, 32), "│    Processing users keys.    │");
  const Console& done = At(3);
  EXPECT_EQ(U8(done, 20, 26, 32), "│  Finished processing keys.   │");
  EXPECT_EQ(done.Fg(20, 28), c.brightWhite);
  EXPECT_EQ(done.Bg(20, 28), c.red);
  // The key line's part beside the box: characters 15 to 32, key "M" on.
  const std::string expected = KeysToText(0x1 | (1u << 20));
  EXPECT_EQ(done.Text(11, 61, 18), expected.substr(14, 18));
  EXPECT_EQ(done.Text(11, 67, 1), "M");
  EXPECT_EQ(done.Fg(11, 61), c.yellow);
  EXPECT_EQ(done.Bg(11, 61), 0);  // Color2: on black
  EXPECT_EQ(p.app.store.rec.Keys(), 0x1u | (1u << 20));
  EXPECT_EQ(p.app.browser.keysText, expected);
  ExpectHelpLines(At(4));
  EXPECT_EQ(HighlightedKey(At(4)), 0);  // the grid keeps its place and focus
  EXPECT_EQ(At(4).Bg(8, 26), c.barBg);
  // The record screen after closing shows the new keys in full.
  EXPECT_EQ(AfterClosing().Text(11, 47, 32), expected);
  EXPECT_FALSE(p.app.cfg.configModified);
  EXPECT_FALSE(PromptShown());
}

TEST_F(KeySettingsTest, KeyLineOnTheScreenBackgroundInColor1) {
  p.SetScheme(1);
  SetGlobalClassSelect(p.app.cfg, 0, 1);
  SetGlobalKeyAction(p.app.cfg, 0, 1);
  Run({kCtrlP, "y", "x", kEsc});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(At(2).Fg(11, 61), c.yellow);
  EXPECT_EQ(At(2).Bg(11, 61), c.screenBg);
}

TEST_F(KeySettingsTest, AnEditNotYetWrittenIsWrittenBeforeTheUsersAreProcessed) {
  SetGlobalClassSelect(p.app.cfg, 0, 1);
  SetGlobalKeyAction(p.app.cfg, 0, 1);
  p.app.store.rec.SetKeys(0x4);
  p.app.store.recordModified = true;
  p.app.engines.processKeys = [this](App& a, maint::Progress&) {
    ++runs;
    EXPECT_FALSE(a.store.recordModified);
    return maint::GlobalKeysResult{};
  };
  Run({kCtrlP, "y", "x", kEsc});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(p.app.store.rec.Keys(), 0x4u);
}

TEST_F(KeySettingsTest, ARefusalIsShownNeverFinished) {
  SetGlobalClassSelect(p.app.cfg, 0, 1);
  SetGlobalKeyAction(p.app.cfg, 0, 1);
  refusal = maint::Refusal::kBusy;
  refusalDetail = "/bbs/USER.BBS";
  Run({kTab, kDown, kCtrlP, "y", "x", kEsc});
  EXPECT_EQ(runs, 1);
  const Console& shown = At(4);
  EXPECT_NE(shown.Text(19, 4, 52).find("TAV is busy with /bbs/USER.BBS.  Try later..."),
            std::string::npos);
  for (int i = 4; i <= 5; ++i)
    for (int row = 19; row <= 21; ++row)
      EXPECT_EQ(U8(At(i), row, 26, 32).find("Finished"), std::string::npos);
  // The box is whole again after the message, the grid as it was.
  const Console& after = At(5);
  ExpectHelpLines(after);
  EXPECT_EQ(U8(after, 22, 3, 58), "└" + Rep("─", 20) + "┴" + Rep("─", 34) + "┘█");
  EXPECT_EQ(U8(after, 18, 22, 39), "  ├" + Rep("─", 34) + "┤█");
  EXPECT_EQ(HighlightedKey(after), 1);
  EXPECT_EQ(after.Bg(8, 26), c.barBg);
}

TEST_F(KeySettingsTest, KeySettingsBoxQuestionAnswers) {
  struct Case {
    std::vector<std::string> keys;
    std::string answer;
  };
  for (const Case& k :
       {Case{{"y"}, "Y"}, Case{{kEnter}, "Y"}, Case{{kUp, "q", "N"}, "N"}, Case{{kEsc}, "N"}}) {
    ScreenFixture fx;
    for (const auto& key : k.keys) fx.kb.Push(key);
    EXPECT_EQ(KeySettingsBox(fx.app, 'K'), k.answer);
    EXPECT_FALSE(fx.kb.KeyPending());
    EXPECT_EQ(fx.con.Text(19, 26, 32), kHelp1);
  }
  ScreenFixture fx;
  EXPECT_EQ(KeySettingsBox(fx.app, 'D'), "");
  EXPECT_EQ(fx.Utf8(20, 26, 32), "│    Processing users keys.    │");
  EXPECT_EQ(KeySettingsBox(fx.app, 'Z'), "");
  EXPECT_EQ(fx.Utf8(20, 26, 32), "│    Processing users keys.    │");
}

// ---- closing ----

TEST_F(KeySettingsTest, ClosingRestoresTheScreenUnderTheBox) {
  MakeClasses(20);
  Run({kEnd, kTab, kEsc});
  EXPECT_EQ(ScreenImage(AfterClosing()), ScreenImage(BeforeOpening()));
  EXPECT_FALSE(PromptShown());
}

TEST_F(KeySettingsTest, YesToTheSavePromptWritesTheSettings) {
  Run({kDown, " ", kTab, kEnd, " ", " ", kEsc, "Y", "x"});
  EXPECT_EQ(U8(At(7), 14, 31, 21), kSave);
  EXPECT_NE(U8(At(8), 19, 4, 52).find("TAV.CFG saved!"), std::string::npos);
  EXPECT_FALSE(p.app.cfg.configModified);
  const std::string f = ReadCfg();
  ASSERT_EQ(f.size(), 2050u);
  EXPECT_EQ(uint8_t(f[ConfigSettings::kGlobalClassSelect + 2]), 1);
  EXPECT_EQ(uint8_t(f[ConfigSettings::kGlobalKeyAction + 62]), 2);
  EXPECT_EQ(uint8_t(f[ConfigSettings::kGlobalKeyAction + 60]), 0);
}

TEST_F(KeySettingsTest, NoToTheSavePromptKeepsTheChangeInMemory) {
  Run({" ", kEsc, "n"});
  EXPECT_EQ(Selection(p.app.cfg, 0), 1);
  EXPECT_TRUE(p.app.cfg.configModified);
  EXPECT_FALSE(CfgExists());
  // The prompt box went with the answer.
  EXPECT_EQ(ScreenImage(AfterClosing()), ScreenImage(BeforeOpening()));
}

TEST_F(KeySettingsTest, WithoutClassesTheGridStillWorks) {
  p.app.tables.classTable.clear();
  Run({kEnter, "+", kDown, kTab, kDown, " ", kEsc, "N"});
  EXPECT_EQ(U8(At(0), 10, 3, 22), "│" + Rep(" ", 20) + "│");
  EXPECT_EQ(Selection(p.app.cfg, 0), 0);
  EXPECT_EQ(GlobalKeyAction(p.app.cfg, 1), 1);
}

}  // namespace
}  // namespace tav::test
