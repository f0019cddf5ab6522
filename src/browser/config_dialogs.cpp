#include "browser/config_dialogs.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "browser/command_loop.h"
#include "browser/menu.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/edit_field.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "startup/config.h"

namespace tav {

namespace {

struct ChooserItem {
  std::string hot, rest;
  char key;
};

// Runs the chooser over items at rows 7-9 starting on `current`; returns
// the chosen index, or `current` after Esc.
int RunChooser(App& app, const ChooserItem (&items)[3], int current) {
  const ColorScheme& c = app.colors;
  // The small chooser box: rows 6-11, columns 49-61; its bottom shadow lies
  // over a black value area in Color2.
  ShadowBox(app, 6, 49, 12, 5, c.valueBg);
  int cur = std::clamp(current, 0, 2);
  auto paint = [&](int i, bool on) {
    PaintItem(app, 7 + i, 50, items[i].hot, items[i].rest, on ? c.barBg : c.boxBg, c.boxFg);
  };
  for (int i = 0; i < 3; ++i) paint(i, i == cur);
  for (;;) {
    std::string k = WaitForKey(app);
    char ch = KeyChar(k);
    if (k == kEnter) return cur;
    if (key::IsEsc(k)) return current;
    for (int i = 0; i < 3; ++i)
      if (ch && ch == items[i].key) return i;
    if (IsScan(k, key::kUp) || IsScan(k, key::kDown)) {
      paint(cur, false);
      cur = (cur + (IsScan(k, key::kUp) ? 2 : 1)) % 3;
      paint(cur, true);
    }
  }
}

char KeyName(int k) { return k < 8 ? char('1' + k) : char('A' + k - 8); }

std::string LabelAt(const App& app, int k) { return KeyLabel20(app.cfg, k); }
void StoreLabel(App& app, int k, std::string_view v) { SetKeyLabel20(app.cfg, k, v); }

// Everything from the first NUL turned into blanks.
std::string BlankFromNul(std::string s) {
  size_t z = s.find('\0');
  if (z != std::string::npos) std::fill(s.begin() + long(z), s.end(), ' ');
  return s;
}

// Cut at the first NUL and NUL-padded to the field width.
std::string NulPadded(std::string s, size_t width) {
  size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  s.resize(width, '\0');
  return s;
}

std::string LogFileNameBytes(const App& app) {
  const auto* p = reinterpret_cast<const char*>(&app.cfg.bytes[ConfigSettings::kLogFileName]);
  return std::string(p, 52);
}

void StoreLogFileName(App& app, const std::string& v) {
  std::copy(v.begin(), v.begin() + 52, app.cfg.bytes.begin() + ConfigSettings::kLogFileName);
}

// After a chooser box: the values under the box come back with every date
// in the format now in force. The password-change date that repaint also
// draws sits on row 5, under the menu bar's shadow, so the shadow and the
// pull-down are drawn over it again: the pull-down stays whole, and the
// date shows when the menus close (their repaint covers row 5).
void RepaintUnderChooser(App& app, int itemRow) {
  RepaintDateFields(app);
  DrawMenuBarShadow(app);
  DrawMenu(app, MenuPanel::kConfig);
  if (itemRow != 5) {
    PaintMenuRow(app, MenuPanel::kConfig, 5, app.colors.boxBg);
    PaintMenuRow(app, MenuPanel::kConfig, itemRow, app.colors.barBg);
  }
}

// The scheme the screen is drawn in for a stored scheme number: a number
// outside 0-2 from TAV.CFG draws in Color1 (0 and below in Mono), as the
// colour table takes it.
int SchemeInForce(int scheme) { return scheme <= 0 ? 0 : scheme == 2 ? 2 : 1; }
// The order dates are shown in: any number but 1 and 2 shows DD/MM/YY.
int DateFormatInForce(int format) { return format == 1 || format == 2 ? format : 0; }

}  // namespace

CommandResult ColorOptionsDialog(App& app) {
  static const ChooserItem kItems[3] = {
      {" 0 ", "Mono   ", '0'}, {" 1 ", "Color1 ", '1'}, {" 2 ", "Color2 ", '2'}};
  // The highlight starts on the scheme in use; choosing it changes nothing,
  // not even an out-of-range byte that draws as that scheme.
  const int inForce = SchemeInForce(app.cfg.colorScheme);
  int choice = RunChooser(app, kItems, inForce);
  if (choice == inForce) {
    RepaintUnderChooser(app, 5);
    return CommandResult::Ran();
  }
  app.cfg.configModified = true;
  app.cfg.colorScheme = choice;
  ApplyColorScheme(app);
  const ColorScheme& c = app.colors;
  app.con.SetBg(0);
  app.con.ClearScreen();
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  DrawMenu(app, MenuPanel::kBar);
  PaintMenuBarItem(app, 67, c.screenBg);
  PaintMenuBarItem(app, 19, c.barBg);
  DrawMenu(app, MenuPanel::kConfig);
  return CommandResult::Ran();
}

CommandResult DateFormatDialog(App& app) {
  static const ChooserItem kItems[3] = {
      {" D", "D/MM/YY ", 'D'}, {" M", "M/DD/YY ", 'M'}, {" Y", "Y/MM/DD ", 'Y'}};
  const int inForce = DateFormatInForce(app.cfg.dateFormat);
  int choice = RunChooser(app, kItems, inForce);
  if (choice != inForce) {
    app.cfg.dateFormat = choice;
    app.cfg.configModified = true;
  }
  RepaintUnderChooser(app, 6);
  return CommandResult::Ran();
}

CommandResult KeyLabelsEditor(App& app) {
  const ColorScheme& c = app.colors;
  const int labelFg = c.keyLabelFg;
  const int labelBg = c.keyLabelBg;
  const int frameFg = c.blue, frameBg = c.boxBg;

  // The screen: two columns of 16 keys under the menu bar.
  for (int col : {6, 31, 56}) Put(app, 4, col, "┬"_cp, frameFg, frameBg);
  for (int col : {18, 38}) Put(app, 4, col, "─"_cp, frameFg, frameBg);
  Put(app, 5, 6,
      "│"_cp + std::string(7, ' ') + "Description" + std::string(6, ' ') + "│"_cp +
          std::string(7, ' ') + "Description" + std::string(6, ' ') + "│"_cp,
      frameFg, frameBg);
  Put(app, 5, 57, "█"_cp, c.grey, c.screenBg);
  for (int i = 1; i <= 16; ++i) {
    int row = i + 5;
    for (int side = 0; side < 2; ++side) {
      int k = i - 1 + 16 * side;
      std::string label = BlankFromNul(LabelAt(app, k));
      StoreLabel(app, k, label);
      int col = side == 0 ? 8 : 33;
      if (side == 0)
        Put(app, row, 6, "│ "_cp, frameFg, frameBg);
      else
        Put(app, row, 30, " │ "_cp, frameFg, frameBg);
      Put(app, row, col, std::string(1, KeyName(k)), c.lightCyan, c.boxBg);
      app.con.Print(" ");
      Put(app, row, col + 2, label, labelFg, labelBg);
    }
    Put(app, row, 55, " │"_cp, frameFg, frameBg);
    Put(app, row, 57, "█"_cp, c.grey, c.screenBg);
  }
  Put(app, 22, 6, "└"_cp + Repeat("─"_cp, 24) + "┴"_cp + Repeat("─"_cp, 24) + "┘"_cp, frameFg,
      frameBg);
  Put(app, 22, 57, "█"_cp, c.grey, c.screenBg);
  if (c.darkValueAreas) {
    Put(app, 22, 3, "   ", c.textFg, c.screenBg);
    Put(app, 23, 3, "    ", c.textFg, c.screenBg);
  }
  Put(app, 23, 7, Repeat("▀"_cp, 51), c.grey, c.screenBg);

  // The cursor: a highlighted key-name cell.
  int row = 6, col = 8;
  auto keyAtCursor = [&] { return col == 8 ? row - 6 : row + 10; };  // 0-based key
  auto cell = [&](bool on) {
    std::string text = std::string(" ") + KeyName(keyAtCursor()) + " ";
    if (on)
      SetEditingColors(app);
    else
      app.con.SetColors(c.lightCyan, c.boxBg);
    app.con.PrintAt(row, col - 1, text);
  };
  cell(true);
  for (;;) {
    std::string k = WaitForKey(app);
    if (key::IsEsc(k)) break;
    if (k == kEnter) {
      const int index = keyAtCursor();
      cell(false);
      SetEditingColors(app);
      std::string text = LabelAt(app, index);
      std::string before = text;
      int width = 20;
      std::string exitKey;
      std::string result = EditField(app, text, row, col + 2, 'A', width, '\xF8', exitKey);
      result = NulPadded(result, 20);
      Put(app, row, col + 2, BlankFromNul(result), c.textFg, labelBg);
      cell(true);
      if (result != before) {
        StoreLabel(app, index, result);
        app.cfg.configModified = true;
      }
      continue;
    }
    int scan = key::ScanOf(k);
    if (scan < 0) continue;
    cell(false);
    switch (scan) {
      case key::kHome: row = 6, col = 8; break;
      case key::kEnd: row = 21, col = 33; break;
      case key::kUp: row = row == 6 ? 21 : row - 1; break;
      case key::kDown: row = row == 21 ? 6 : row + 1; break;
      case key::kLeft:
      case key::kRight: col = col == 8 ? 33 : 8; break;
      default: break;
    }
    cell(true);
  }

  // Leaving: restore the bar's border and shadow, then the record screen.
  for (int col2 : {6, 31, 56}) Put(app, 4, col2, "─"_cp, frameFg, frameBg);
  const std::string half = "▀"_cp;
  Put(app, 5, 6, Repeat(half, 12), c.grey, c.valueBg);
  Put(app, 5, 40, Repeat(half, 9), c.grey, c.screenBg);
  Put(app, 5, 49, Repeat(half, 9), c.grey, c.valueBg);
  PaintRecordScreen(app, Region::kRows6Down);
  Put(app, 12, 6, Repeat("─"_cp, 52), c.textFg, c.screenBg);
  PaintRecordScreen(app, Region::kStatsLabels);
  Put(app, 17, 6, Repeat("─"_cp, 18) + "┤Description:├"_cp + Repeat("─"_cp, 20), c.textFg,
      c.screenBg);
  PaintRecordValues(app, Region::kRows6Down);
  Put(app, 21, 6, Repeat("─"_cp, 52), c.textFg, c.screenBg);
  PaintRecordScreen(app, Region::kLegend);
  DrawMenu(app, MenuPanel::kConfig);
  PaintMenuRow(app, MenuPanel::kConfig, 5, c.boxBg);
  PaintMenuRow(app, MenuPanel::kConfig, 7, c.barBg);
  return CommandResult::Ran();
}

CommandResult LogFileNameDialog(App& app) {
  std::string old = NulPadded(LogFileNameBytes(app), 52);
  StoreLogFileName(app, old);
  std::string frame = " ";
  MessageBox(app, frame, 0, kMessageLogLabel);
  SetEditingColors(app);
  std::string text = old;
  int width = 52;
  std::string exitKey;
  std::string result = EditField(app, text, 19, 4, 'U', width, '\xF8', exitKey);
  result = NulPadded(result, 52);
  StoreLogFileName(app, result);
  if (result != old) app.cfg.configModified = true;
  frame = " ";
  MessageBox(app, frame, 0, kMessageRemoveOnly);
  return CommandResult::Ran();
}

void ToggleShowPassword(App& app, const std::string& code) {
  if (code != "C") {
    ToggleShowPasswordOnRecordScreen(app);
    return;
  }
  app.cfg.showPassword = !app.cfg.showPassword;
  PaintMenuRow(app, MenuPanel::kConfig, 9, app.colors.barBg);
  app.cfg.configModified = true;
}

void ToggleSortOrder(App& app, int item) {
  int off = item == 10 ? ConfigSettings::kSort1Descending : ConfigSettings::kSort2Descending;
  uint8_t& b = app.cfg.bytes[size_t(off)];
  // Every non-zero byte sorts descending, so the toggle takes it to
  // ascending; only 0 becomes descending.
  b = b == 0 ? 1 : 0;
  app.cfg.configModified = true;
  PaintMenuRow(app, MenuPanel::kConfig, item, app.colors.barBg);
}

void ToggleSound(App& app) {
  app.cfg.soundChar = app.cfg.soundOn() ? ' ' : char(7);
  app.cfg.configModified = true;
  PaintMenuRow(app, MenuPanel::kConfig, 12, app.colors.barBg);
}

void SaveSettings(App& app) {
  std::string message = SaveConfig(app.cfg, app.startup.cfgPath);
  ShowMessage(app, message, 1, 2);
}

}  // namespace tav
