#include "browser/config_dialogs.h"
#include "browser/record_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/menu_fixture.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "startup/config.h"
#include "userfile/conversions.h"

namespace tav::test {
namespace {

const std::string kUp = key::Ext(key::kUp), kDown = key::Ext(key::kDown);

// True when row `row`, columns `from` to `to`, holds the same characters and
// colours in both.
bool RowSame(const Console& a, const Console& b, int row, int from = 1, int to = 80) {
  for (int col = from; col <= to; ++col) {
    const Cell &x = a.At(row, col), &y = b.At(row, col);
    if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg) return false;
  }
  return true;
}

class ConfigDialogTest : public MenuFixture {
 protected:
  // The screen as the dialogs find it: record screen, menu bar with
  // Configuration highlighted, the Configuration pull-down.
  void PaintContext() {
    PaintRecordScreen(p.app, Region::kAll);
    PaintRecordValues(p.app, Region::kAll);
    DrawMenu(p.app, MenuPanel::kBar);
    PaintMenuBarItem(p.app, 67, p.app.colors.screenBg);
    PaintMenuBarItem(p.app, 19, p.app.colors.barBg);
    DrawMenu(p.app, MenuPanel::kConfig);
  }
  std::string Label(int k) const { return KeyLabel20(p.app.cfg, k); }
  bool ConfigPullDownStillThere() const {
    return U8(p.fx.con, 5, 20, 17) == " Color Options   ";
  }
};

// ---- colour options ----

TEST_F(ConfigDialogTest, ColorBoxShowsCurrentSchemeAndEscRepaintsUnderIt) {
  PaintContext();
  p.kb.Push(kEsc);
  ColorOptionsDialog(p.app);
  const Console& s = p.Shot(0);
  EXPECT_EQ(U8(s, 6, 49, 13), "┌──────────┐▄");
  EXPECT_EQ(U8(s, 7, 49, 13), "│ 0 Mono   │█");
  EXPECT_EQ(U8(s, 8, 49, 13), "│ 1 Color1 │█");
  EXPECT_EQ(U8(s, 9, 49, 13), "│ 2 Color2 │█");
  EXPECT_EQ(U8(s, 10, 49, 13), "└──────────┘█");
  EXPECT_EQ(U8(s, 11, 50, 12), Rep("▀", 12));
  EXPECT_EQ(s.Bg(11, 50), 0);  // Color2: the shadow lies over black values
  EXPECT_EQ(s.Bg(9, 52), c.barBg);
  EXPECT_EQ(s.Fg(9, 52), c.brightWhite);
  EXPECT_EQ(s.Bg(8, 52), c.boxBg);
  EXPECT_EQ(s.Fg(8, 51), c.lightCyan);
  EXPECT_EQ(s.Fg(8, 54), c.boxFg);
  // Unchanged: only what lay under the box comes back.
  EXPECT_FALSE(p.app.cfg.configModified);
  EXPECT_EQ(p.app.cfg.colorScheme, 2);
  for (int row = 6; row <= 11; ++row) {
    EXPECT_NE(U8(p.fx.con, row, 60, 1), "│") << row;
    EXPECT_NE(U8(p.fx.con, row, 61, 1), "█") << row;
  }
  EXPECT_EQ(U8(p.fx.con, 6, 49, 6), "Normal");
  EXPECT_TRUE(ConfigPullDownStillThere());
  // Row 5 is the menu bar's shadow and the pull-down's first row: the
  // password-change date beneath must not show through.
  EXPECT_TRUE(RowSame(p.fx.con, s, 5));
}

struct ChooserCase {
  int start;
  std::vector<std::string> keys;
  int result;
};

class ColorChooser : public ConfigDialogTest, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(ColorChooser, PicksTheScheme) {
  const ChooserCase& cc = GetParam();
  p.SetScheme(cc.start);
  PaintContext();
  for (const auto& k : cc.keys) p.kb.Push(k);
  ColorOptionsDialog(p.app);
  EXPECT_EQ(p.app.cfg.colorScheme, cc.result);
  EXPECT_EQ(p.app.cfg.configModified, cc.result != cc.start);
  EXPECT_EQ(p.kb.Remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, ColorChooser,
                         ::testing::Values(ChooserCase{2, {kDown, kEnter}, 0},
                                           ChooserCase{0, {kUp, kEnter}, 2},
                                           ChooserCase{0, {kDown, kDown, kEnter}, 2},
                                           ChooserCase{1, {"x", kEsc}, 1},
                                           ChooserCase{1, {kDown, kEsc}, 1},
                                           ChooserCase{2, {"1"}, 1},
                                           ChooserCase{2, {"2"}, 2},
                                           ChooserCase{1, {kEnter}, 1}));

TEST_F(ConfigDialogTest, SchemeChangeRepaintsTheWholeScreenAndThePullDown) {
  PaintContext();
  p.fx.Fill('#');
  p.kb.Push("0");
  ColorOptionsDialog(p.app);
  const Console& s = p.fx.con;
  for (int row = 1; row <= 24; ++row) EXPECT_FALSE(p.fx.RowUntouched(row)) << row;
  for (const Cell& cell : s.Cells()) ASSERT_NE(cell.bg, 5);  // no marker cell left
  EXPECT_EQ(p.app.colors.screenBg, 0);
  EXPECT_EQ(p.app.colors.barBg, 7);
  // Mono values: bright white on black; the menus drawn again in Mono.
  EXPECT_EQ(s.Text(13, 58, 5), "   10");
  EXPECT_EQ(s.Fg(13, 58), 15);
  EXPECT_EQ(s.Bg(13, 58), 0);
  EXPECT_EQ(s.Bg(3, 22), 7);  // Configuration highlighted
  EXPECT_EQ(s.Fg(3, 22), 0);
  EXPECT_EQ(s.Bg(3, 69), 0);  // Quit not
  EXPECT_EQ(U8(s, 5, 20, 17), " Color Options   ");
  EXPECT_EQ(s.Bg(5, 22), 7);
  EXPECT_TRUE(p.app.cfg.configModified);
}

// ---- date format ----

class DateFormatTest : public ConfigDialogTest {
 protected:
  void SetUp() override {
    UserRecord& r = p.app.store.rec;
    r.SetFCall(LocalTimeToStamp({2023, 2, 3, 8, 9, 10}));
    r.SetLCall(LocalTimeToStamp({2024, 1, 15, 12, 0, 0}));
    r.SetLastFileScanDate(LocalTimeToStamp({2022, 11, 30, 0, 0, 0}));
    r.SetLPWChg(LocalTimeToStamp({2021, 12, 25, 0, 0, 0}));
    r.SetDobDay(7);
    r.SetDobMonth(4);
    r.SetDobYear(1980);
  }
};

struct DateCase {
  std::vector<std::string> keys;
  int format;
  const char* dob;
  const char* fcall;
  const char* lcall;
  const char* scan;
};

class DateFormatChoice : public DateFormatTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateFormatChoice, ShowsEveryDateInTheNewOrder) {
  const DateCase& dc = GetParam();
  PaintContext();
  for (const auto& k : dc.keys) p.kb.Push(k);
  DateFormatDialog(p.app);
  EXPECT_EQ(p.app.cfg.dateFormat, dc.format);
  EXPECT_EQ(p.app.cfg.configModified, dc.format != 0);
  const Console& s = p.fx.con;
  EXPECT_EQ(s.Text(9, 10, 8), dc.dob);
  EXPECT_EQ(s.Text(10, 10, 8), dc.fcall);
  EXPECT_EQ(s.Text(11, 10, 8), dc.lcall);
  EXPECT_EQ(s.Text(16, 21, 8), dc.scan);
  // The box is gone; the shadow and the pull-down on row 5 stay whole, the
  // Date Format item highlighted.
  EXPECT_NE(U8(s, 8, 60, 1), "│");
  EXPECT_NE(U8(s, 8, 61, 1), "█");
  EXPECT_TRUE(RowSame(s, p.Shot(0), 5, 40, 80));
  EXPECT_EQ(U8(s, 5, 18, 22), "│  Color Options    │█");
  EXPECT_EQ(s.Bg(6, 21), c.barBg);
  EXPECT_EQ(s.Bg(5, 21), c.boxBg);
}

// The password-change date lies under the menu bar's shadow; it shows in the
// new order once the menus close.
TEST_F(DateFormatTest, PasswordChangeDateInTheNewOrderAfterTheMenus) {
  for (const char* k : {"c", "d", "y"}) p.kb.Push(k);
  p.kb.Push(kEsc);  // the pull-down; the settings changed, so it asks
  p.kb.Push("n");
  p.kb.Push(kEsc);  // the menu bar
  RunMenu();
  EXPECT_EQ(p.fx.con.Text(5, 49, 8), "21/12/25");
  EXPECT_EQ(p.fx.con.Text(9, 10, 8), "80/04/07");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DateFormatChoice,
    ::testing::Values(
        DateCase{{"m"}, 1, "04/07/80", "02/03/23", "01/15/24", "11/30/22"},
        DateCase{{"Y"}, 2, "80/04/07", "23/02/03", "24/01/15", "22/11/30"},
        DateCase{{kUp, kEnter}, 2, "80/04/07", "23/02/03", "24/01/15", "22/11/30"},
        DateCase{{kDown, kEnter}, 1, "04/07/80", "02/03/23", "01/15/24", "11/30/22"},
        DateCase{{"M", "x"}, 1, "04/07/80", "02/03/23", "01/15/24", "11/30/22"},
        DateCase{{kDown, kEsc}, 0, "07/04/80", "03/02/23", "15/01/24", "30/11/22"}));

TEST_F(DateFormatTest, BoxHighlightsCurrentFormat) {
  p.app.cfg.dateFormat = 1;
  PaintContext();
  p.kb.Push(kEsc);
  DateFormatDialog(p.app);
  const Console& s = p.Shot(0);
  EXPECT_EQ(U8(s, 7, 50, 10), " DD/MM/YY ");
  EXPECT_EQ(U8(s, 8, 50, 10), " MM/DD/YY ");
  EXPECT_EQ(U8(s, 9, 50, 10), " YY/MM/DD ");
  EXPECT_EQ(s.Bg(8, 51), c.barBg);
  EXPECT_EQ(s.Fg(7, 51), c.lightCyan);
  EXPECT_EQ(s.Fg(7, 52), c.boxFg);
  EXPECT_FALSE(p.app.cfg.configModified);
}

// Out-of-range bytes from TAV.CFG: the highlight stands on what is in use
// (a scheme byte of 5 draws in Color1, a date-format byte of 7 shows
// DD/MM/YY), and choosing that changes nothing.
TEST_F(ConfigDialogTest, ChoosersHighlightWhatIsInForceForOutOfRangeBytes) {
  p.SetScheme(5);
  ASSERT_EQ(p.app.colors.screenBg, SchemeColors(1).screenBg);
  PaintContext();
  p.kb.Push(kEnter);
  ColorOptionsDialog(p.app);
  const ColorScheme& cs = p.app.colors;
  EXPECT_EQ(p.Shot(0).Bg(8, 52), cs.barBg);  // " 1 Color1 "
  EXPECT_EQ(p.Shot(0).Bg(9, 52), cs.boxBg);
  EXPECT_EQ(p.app.cfg.colorScheme, 5);
  EXPECT_FALSE(p.app.cfg.configModified);

  p.app.cfg.dateFormat = 7;
  PaintContext();
  p.kb.Push(kEnter);
  DateFormatDialog(p.app);
  EXPECT_EQ(p.Shot(1).Bg(7, 51), cs.barBg);  // " DD/MM/YY "
  EXPECT_EQ(p.Shot(1).Bg(9, 51), cs.boxBg);
  EXPECT_EQ(p.app.cfg.dateFormat, 7);
  EXPECT_FALSE(p.app.cfg.configModified);

  // Another choice is a change as ever.
  PaintContext();
  p.kb.Push("m");
  DateFormatDialog(p.app);
  EXPECT_EQ(p.app.cfg.dateFormat, 1);
  EXPECT_TRUE(p.app.cfg.configModified);
}

// ---- key labels ----

TEST_F(ConfigDialogTest, KeyLabelsScreenShowsLabelsAndBlanksNulPadding) {
  SetKeyLabel20(p.app.cfg, 0, std::string("Door\0junk", 9));
  SetKeyLabel20(p.app.cfg, 31, "Last key label here!");
  PaintContext();
  p.kb.Push(kEsc);
  KeyLabelsEditor(p.app);
  const Console& s = p.Shot(0);
  EXPECT_EQ(U8(s, 4, 6, 1), "┬");
  EXPECT_EQ(U8(s, 4, 18, 1), "─");
  EXPECT_EQ(U8(s, 4, 31, 1), "┬");
  EXPECT_EQ(U8(s, 4, 38, 1), "─");
  EXPECT_EQ(U8(s, 4, 56, 1), "┬");
  EXPECT_EQ(U8(s, 5, 6, 52), "│       Description      │       Description      │█");
  EXPECT_EQ(U8(s, 6, 6, 52), "│ 1 Door" + std::string(17, ' ') + "│ I" + std::string(22, ' ') + "│█");
  EXPECT_EQ(U8(s, 13, 6, 3), "│ 8");
  EXPECT_EQ(U8(s, 14, 6, 3), "│ A");
  EXPECT_EQ(U8(s, 21, 6, 52), "│ H" + std::string(22, ' ') + "│ X Last key label here! │█");
  EXPECT_EQ(U8(s, 22, 6, 52), "└" + Rep("─", 24) + "┴" + Rep("─", 24) + "┘█");
  EXPECT_EQ(U8(s, 23, 7, 51), Rep("▀", 51));
  EXPECT_EQ(s.Text(22, 3, 3), "   ");
  // Colours: labels yellow on black in Color2, key names light cyan, the
  // cursor on key 1.
  EXPECT_EQ(s.Fg(6, 10), 14);
  EXPECT_EQ(s.Bg(6, 10), 0);
  EXPECT_EQ(s.Fg(7, 8), c.lightCyan);
  EXPECT_EQ(s.Bg(7, 8), c.boxBg);
  for (int col = 7; col <= 9; ++col) EXPECT_EQ(s.Bg(6, col), c.barBg);
  EXPECT_EQ(s.Fg(6, 8), c.brightWhite);
  // The blank padding replaced the stored NUL padding.
  EXPECT_EQ(Label(0), "Door                ");
  EXPECT_FALSE(p.app.cfg.configModified);
}

TEST_F(ConfigDialogTest, KeyLabelsCursorMoves) {
  PaintContext();
  const std::string kLeft = key::Ext(key::kLeft), kRight = key::Ext(key::kRight);
  for (const std::string& k : {kUp, kRight, key::Ext(key::kHome), kLeft, key::Ext(key::kEnd),
                               kDown, kRight, kEsc})
    p.kb.Push(k);
  KeyLabelsEditor(p.app);
  auto on = [&](size_t shot, int row, int col) { return p.Shot(shot).Bg(row, col) == c.barBg; };
  EXPECT_TRUE(on(1, 21, 8));  // Up wraps to key H
  EXPECT_FALSE(on(1, 6, 8));
  EXPECT_TRUE(on(2, 21, 33));  // Right: key X
  EXPECT_TRUE(on(3, 6, 8));    // Home
  EXPECT_TRUE(on(4, 6, 33));   // Left wraps to the right column
  EXPECT_TRUE(on(5, 21, 33));  // End
  EXPECT_TRUE(on(6, 6, 33));   // Down wraps
  EXPECT_TRUE(on(7, 6, 8));    // Right wraps
  EXPECT_FALSE(on(7, 6, 33));
}

TEST_F(ConfigDialogTest, KeyLabelEditStoresNulPaddedAndLeavingRepaints) {
  SetKeyLabel20(p.app.cfg, 17, "Old");
  PaintContext();
  p.kb.PushExt(key::kRight);
  p.kb.PushExt(key::kDown);  // key J, the 18th
  p.kb.Push(kEnter);
  p.kb.Type("Modem");
  p.kb.Push(kEnter);
  p.kb.Push(kEsc);
  KeyLabelsEditor(p.app);
  EXPECT_EQ(Label(17), std::string("Modem") + std::string(15, '\0'));
  EXPECT_TRUE(p.app.cfg.configModified);
  EXPECT_EQ(p.Shot(3).Text(7, 35, 20), "Old" + std::string(17, '\xF8'));  // the edit's fill
  const Console& s = p.Shot(9);  // back on the screen after the edit
  EXPECT_EQ(s.Text(7, 35, 20), "Modem               ");
  EXPECT_EQ(s.Fg(7, 35), c.textFg);
  EXPECT_EQ(s.Bg(7, 35), 0);
  EXPECT_EQ(s.Bg(7, 33), c.barBg);
  // Leaving: bar border and record screen back, pull-down on Key Labels.
  const Console& e = p.fx.con;
  EXPECT_EQ(U8(e, 4, 6, 1), "─");
  EXPECT_EQ(U8(e, 4, 31, 1), "─");
  EXPECT_EQ(U8(e, 4, 56, 1), "─");
  EXPECT_EQ(U8(e, 5, 6, 12), Rep("▀", 12));
  // (Columns 18-39 of rows 5-15 hold the pull-down again.)
  EXPECT_EQ(U8(e, 12, 6, 12), Rep("─", 12));
  EXPECT_EQ(U8(e, 12, 40, 18), Rep("─", 18));
  EXPECT_EQ(U8(e, 17, 6, 52), Rep("─", 18) + "┤Description:├" + Rep("─", 20));
  EXPECT_EQ(U8(e, 21, 6, 52), Rep("─", 52));
  EXPECT_EQ(U8(e, 22, 3, 6), "Access");
  EXPECT_EQ(U8(e, 23, 7, 3), " LI");
  EXPECT_EQ(U8(e, 5, 20, 17), " Color Options   ");
  EXPECT_EQ(e.Bg(5, 22), c.boxBg);
  EXPECT_EQ(e.Bg(7, 22), c.barBg);
}

TEST_F(ConfigDialogTest, KeyLabelEscOnShortLabelStillStoresNulPadding) {
  SetKeyLabel20(p.app.cfg, 0, "Short");
  PaintContext();
  p.kb.Push(kEnter);
  p.kb.Push(kEsc);  // leaves the field
  p.kb.Push(kEsc);  // leaves the screen
  KeyLabelsEditor(p.app);
  EXPECT_EQ(Label(0), std::string("Short") + std::string(15, '\0'));
  EXPECT_TRUE(p.app.cfg.configModified);
}

// ---- log file name ----

TEST_F(ConfigDialogTest, LogFileNameIsEnteredInUpperCase) {
  PaintContext();
  p.kb.Type("c:\\tav\\maint.log");
  p.kb.Push(kEnter);
  LogFileNameDialog(p.app);
  EXPECT_EQ(U8(p.Shot(0), 17, 23, 16), "┤Log File Name:├");
  EXPECT_EQ(U8(p.Shot(0), 18, 2, 1), "┌");
  EXPECT_EQ(LogFileName(p.app.cfg), "C:\\TAV\\MAINT.LOG");
  EXPECT_TRUE(p.app.cfg.configModified);
  EXPECT_EQ(U8(p.fx.con, 17, 23, 16), "─┤Description:├─");
  EXPECT_NE(U8(p.fx.con, 18, 2, 1), "┌");
}

TEST_F(ConfigDialogTest, LogFileNameNormalisedWithoutMarkingChanged) {
  std::string raw = std::string("LOG.TXT\0junk", 12);
  std::copy(raw.begin(), raw.end(), p.app.cfg.bytes.begin() + ConfigSettings::kLogFileName);
  PaintContext();
  p.kb.Push(kEnter);
  LogFileNameDialog(p.app);
  std::string stored(reinterpret_cast<const char*>(&p.app.cfg.bytes[ConfigSettings::kLogFileName]),
                     52);
  EXPECT_EQ(stored, std::string("LOG.TXT") + std::string(45, '\0'));
  EXPECT_FALSE(p.app.cfg.configModified);
}

// ---- toggles and saving through the pull-down ----

TEST_F(ConfigDialogTest, TogglesRepaintTheirItemsAndSaveWritesThem) {
  p.kb.Push("C");  // open Configuration
  p.kb.Push("s");  // show password on
  p.kb.Push("1");  // sort key 1 descending
  p.kb.Push("O");  // sound off
  p.kb.Push("V");  // save
  p.kb.Push("x");  // closes the " saved!" box at once
  p.kb.Push(kEsc);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_EQ(U8(p.Shot(1), 9, 20, 17), " Show Password   ");
  EXPECT_EQ(U8(p.Shot(2), 9, 20, 17), " Show Password √ ");
  EXPECT_EQ(p.Shot(2).Bg(9, 22), c.barBg);
  EXPECT_EQ(U8(p.Shot(2), 10, 20, 17), " 1Sort Ascend    ");
  EXPECT_EQ(U8(p.Shot(3), 10, 20, 17), " 1Sort Descend   ");
  EXPECT_EQ(U8(p.Shot(3), 12, 20, 17), " SOund         √ ");
  EXPECT_EQ(p.Shot(3).Fg(12, 22), c.lightCyan);
  EXPECT_EQ(p.Shot(4).Fg(12, 22), c.brightWhite);  // highlighted by O
  EXPECT_EQ(U8(p.Shot(4), 12, 20, 17), " SOund           ");
  EXPECT_NE(U8(p.Shot(5), 19, 4, 52).find("TAV.CFG saved!"), std::string::npos);
  // Saved: the live copies folded in; nothing left to ask on Esc.
  std::string f = ReadCfg();
  ASSERT_EQ(f.size(), 2050u);
  EXPECT_EQ(uint8_t(f[642]), 32);
  EXPECT_EQ(uint8_t(f[643]), 1);
  EXPECT_EQ(uint8_t(f[1427]), 1);
  EXPECT_EQ(uint8_t(f[1428]), 0);
  EXPECT_FALSE(p.app.cfg.configModified);
  EXPECT_EQ(p.kb.Remaining(), 0u);
  EXPECT_NE(U8(p.Shot(7), 14, 31, 21), " Save Configuration? ");
}

TEST_F(ConfigDialogTest, EscWithChangesAsksAndSavesOnYes) {
  p.kb.Push("C");
  p.kb.Push("2");  // sort key 2 descending
  p.kb.Push(kEsc);
  p.kb.Push("y");
  p.kb.Push(kEsc, 10'000);  // after the " saved!" box has gone: leave the bar
  RunMenu();
  EXPECT_EQ(U8(p.Shot(3), 14, 31, 21), " Save Configuration? ");
  EXPECT_EQ(uint8_t(ReadCfg().at(1428)), 1);
  // The pull-down's close: its joints and row 12's frame line are back.
  EXPECT_EQ(U8(p.Shot(4), 4, 18, 1), "─");
  EXPECT_EQ(U8(p.Shot(4), 12, 18, 22), Rep("─", 22));
  EXPECT_EQ(p.Shot(4).Fg(12, 18), c.textFg);
}

// The " saved!" message of a configuration path of 45 characters fills the
// 52 columns; one character more and the box shows only the file name.
TEST_F(ConfigDialogTest, SavedMessageDropsTheDirectoryOfALongPath) {
  for (int length : {45, 46}) {
    const int sub = length - int(p.fx.dir.size()) - int(std::string("//TAV.CFG").size());
    if (sub < 1) GTEST_SKIP() << "temporary directory too long: " << p.fx.dir;
    const std::string dir = p.fx.Path(std::string(size_t(sub), 'd'));
    std::filesystem::create_directories(dir);
    p.app.startup.cfgPath = dir + "/TAV.CFG";
    ASSERT_EQ(p.app.startup.cfgPath.size(), size_t(length));
    p.app.cfg.configModified = true;
    const size_t shot = p.kb.shots.size();
    p.kb.Push("x");  // closes the box at once
    SaveSettings(p.app);
    const std::string shown = p.Shot(shot).Text(19, 4, 52);
    if (length == 45)
      EXPECT_EQ(shown, p.app.startup.cfgPath + " saved!");
    else
      EXPECT_EQ(shown, std::string(19, ' ') + "TAV.CFG saved!" + std::string(19, ' '));
    EXPECT_TRUE(std::filesystem::exists(p.app.startup.cfgPath)) << length;
    EXPECT_FALSE(p.app.cfg.configModified);
  }
  EXPECT_EQ(p.fx.con.Bells(), 2);
}

TEST_F(ConfigDialogTest, PasswordToggleFromRecordScreenDoesNotMarkChanged) {
  PaintRecordScreen(p.app, Region::kAll);
  PaintRecordValues(p.app, Region::kAll);
  ToggleShowPassword(p.app, "=");
  EXPECT_TRUE(p.app.cfg.showPassword);
  EXPECT_FALSE(p.app.cfg.configModified);
  ToggleShowPassword(p.app, "C");
  EXPECT_FALSE(p.app.cfg.showPassword);
  EXPECT_TRUE(p.app.cfg.configModified);
}

// The sort reads every non-zero direction byte as descending: the menu
// shows it so, and the toggle turns 0 into 1 and anything else into 0.
TEST_F(ConfigDialogTest, SortDirectionRowsShowEveryNonZeroByteAsDescendAndToggleIt) {
  struct Case {
    uint8_t byte;
    const char* shown;
    uint8_t toggled;
    const char* shownAfter;
  };
  const Case cases[] = {{0, "Ascend    ", 1, "Descend   "},
                        {1, "Descend   ", 0, "Ascend    "},
                        {2, "Descend   ", 0, "Ascend    "},
                        {255, "Descend   ", 0, "Ascend    "}};
  for (const Case& k : cases) {
    for (int item : {10, 11}) {
      SCOPED_TRACE(std::to_string(k.byte) + " on row " + std::to_string(item));
      const size_t off =
          item == 10 ? ConfigSettings::kSort1Descending : ConfigSettings::kSort2Descending;
      const size_t other =
          item == 10 ? ConfigSettings::kSort2Descending : ConfigSettings::kSort1Descending;
      p.app.cfg.bytes[off] = k.byte;
      p.app.cfg.bytes[other] = 0;
      p.app.cfg.configModified = false;
      PaintContext();
      const std::string label = item == 10 ? " 1Sort " : " 2Sort ";
      EXPECT_EQ(U8(p.fx.con, item, 20, 17), label + k.shown);
      ToggleSortOrder(p.app, item);
      EXPECT_EQ(p.app.cfg.bytes[off], k.toggled);
      EXPECT_EQ(p.app.cfg.bytes[other], 0);
      EXPECT_TRUE(p.app.cfg.configModified);
      EXPECT_EQ(U8(p.fx.con, item, 20, 17), label + k.shownAfter);
      EXPECT_EQ(p.fx.con.Bg(item, 22), c.barBg);
    }
  }
}

// ---- /B and the file's scheme byte ----

class MonoSwitchTest : public ConfigDialogTest {
 protected:
  void SetUp() override {
    std::string bytes(2050, '\0');
    bytes[0] = 1;  // the file says Color1
    bytes[1500] = char(0xAB);  // reserved, kept as read
    fixture::WriteBytes(p.fx.Path("TAV.CFG"), bytes);
    p.app.cfg = ConfigSettings{};
    p.app.cfg.colorScheme = 0;  // "/B"
    LoadConfig(p.app.cfg, p.app.startup.cfgPath);
    ApplyColorScheme(p.app);
  }
};

TEST_F(MonoSwitchTest, FileKeepsItsSchemeByteUntilSaved) {
  EXPECT_EQ(p.app.cfg.colorScheme, 0);
  EXPECT_EQ(p.app.cfg.bytes[0], 1);
  p.kb.Push("Q");
  EXPECT_TRUE(RunMenuToQuit());
  EXPECT_EQ(uint8_t(ReadCfg()[0]), 1);  // quitting unchanged writes nothing
}

TEST_F(MonoSwitchTest, SaveSettingsWritesMono) {
  p.kb.Push("C");
  p.kb.Push("V");
  p.kb.Push("x");
  p.kb.Push(kEsc);
  p.kb.Push(kEsc);
  RunMenu();
  EXPECT_EQ(uint8_t(ReadCfg()[0]), 0);
  EXPECT_EQ(uint8_t(ReadCfg()[1500]), 0xAB);
}

}  // namespace
}  // namespace tav::test
