/*
 * Draws a menu bar over the record screen, runs its pull-downs and puts the covered parts of the
 * screen back afterwards. MainMenu owns the bar and hands the chosen item to Act, which opens a
 * box or pull-down and turns its integer result into an Outcome: stay, leave the menus, or handle
 * another key as if typed. That last route carries Left and Right from one open pull-down to the
 * next. Each pull-down has its own key loop, paints its rows by absolute screen position and calls
 * ClosePullDown before it returns. Quit ends by exception, so control does not come back to the
 * bar.
 */
#include "browser/menu.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "browser/command_loop.h"
#include "browser/config_dialogs.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "browser/record_screen.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "browser/record_screen.h"
#include "userfile/user_store.h"

namespace tav {

namespace {

void PutBox(App& app, int row, int col, std::string_view text) {
  Put(app, row, col, text, app.colors.boxFg, app.colors.boxBg);
}

void PutGrey(App& app, int row, int col, std::string_view text, int bg) {
  Put(app, row, col, text, app.colors.grey, bg);
}

// A Color2 shadow strip from (row, col): runs of "▀" as {count, background},
// so the cells over black value areas stay black.
template <size_t N>
void PaintShadowRuns(App& app, int row, int col, const int (&runs)[N][2]) {
  // The cursor is placed once; each run then continues where the previous Print stopped. The
  // counts must therefore add up to the full width of the strip, including the runs on the
  // ordinary background.
  app.con.GotoXY(row, col);
  for (const auto& run : runs) {
    app.con.SetColors(app.colors.grey, run[1]);
    app.con.Print(Repeat("▀"_cp, run[0]));
  }
}

// ---- the menu bar ----

struct BarItem {
  // The screen column doubles as the item's identity: the loop's current item, Act's switch and
  // the paint calls pass it around instead of an index.
  int column;
  const char* hot;
  const char* rest;
  char hotKey;
};
// In Left/Right order.
constexpr std::array<BarItem, 5> kBarItems{{
    {6, "  A", "bout  ", 'A'},
    {19, "  C", "onfiguration  ", 'C'},
    {41, "  F", "ile  ", 'F'},
    {53, "  G", "lobal  ", 'G'},
    {67, "  Q", "uit  ", 'Q'},
}};
// These must equal the columns in kBarItems. A column missing from the table makes BarIndex answer
// with Quit's index.
constexpr int kAbout = 6, kConfig = 19, kFile = 41, kGlobal = 53, kQuit = 67;

int BarIndex(int column) {
  for (size_t i = 0; i < kBarItems.size(); ++i)
    if (kBarItems[i].column == column) return int(i);
  return 4;
}

// Returns 0 for a key that names no item, which callers test as false; that works because no item
// stands in column 0. The match is exact and the table holds capitals.
int BarColumnForKey(char c) {
  for (const BarItem& it : kBarItems)
    if (it.hotKey == c) return it.column;
  return 0;
}

// ---- pull-down items ----

struct PullItem {
  // The screen row is both where the item is painted and how the action switches recognise it, so
  // moving an item means changing the table, the paint function, the action switch and the Wrap
  // limits together.
  int row;
  char hotKey;
};
constexpr std::array<PullItem, 9> kConfigItems{{{5, 'C'},
                                                {6, 'D'},
                                                {7, 'K'},
                                                {8, 'L'},
                                                {9, 'S'},
                                                {10, '1'},
                                                {11, '2'},
                                                {12, 'O'},
                                                {13, 'V'}}};
constexpr std::array<PullItem, 3> kFileItems{{{5, 'A'}, {6, 'P'}, {7, 'R'}}};
constexpr std::array<PullItem, 4> kGlobalItems{{{5, 'K'}, {6, 'P'}, {7, 'V'}, {8, 'S'}}};

// Returns 0 when no item has this letter. Rows start at 5, so 0 cannot be mistaken for an item.
template <size_t N>
int RowForKey(const std::array<PullItem, N>& items, char c) {
  for (const PullItem& it : items)
    if (it.hotKey == c) return it.row;
  return 0;
}

// Steps past either end come out at the other: in the Configuration pull-down, Up from row 5 gives
// 4, which is below first, so the result is 13; Down from 13 gives 14 and so 5.
int Wrap(int row, int delta, int first, int last) {
  row += delta;
  if (row < first) row = last;
  if (row > last) row = first;
  return row;
}

// Paints one row of a pull-down; see PaintConfigMenuItem and its siblings.
using PaintRowFn = void (*)(App& app, int row, int background);

// Moves a pull-down's highlight bar from `cur` to `row`.
void MoveHighlight(App& app, PaintRowFn paint, int& cur, int row) {
  // The old row is painted plain before the new one is lit. With the same row passed twice, as
  // when the letter of the current item is typed, the bar thus still ends up visible.
  paint(app, cur, app.colors.boxBg);
  cur = row;
  paint(app, cur, app.colors.barBg);
}

// Draws pull-down `which` again after a box may have covered it, keeping the
// highlight on `cur` (DrawMenu always highlights the first row, 5).
void RedrawPullDown(App& app, MenuPanel which, PaintRowFn paint, int cur) {
  DrawMenu(app, which);
  // Row 5 is cleared before cur is lit, so the highlight survives when cur is 5 itself.
  paint(app, 5, app.colors.boxBg);
  paint(app, cur, app.colors.barBg);
}

// Up moves the highlight one row up (-1), Down one row down (1); 0 otherwise.
int VerticalStep(const std::string& k) {
  if (IsScan(k, key::kUp)) return -1;
  if (IsScan(k, key::kDown)) return 1;
  return 0;
}

// The keys that close a pull-down, with the result it returns: Esc goes back
// to the bar, Left and Right on to the neighbouring pull-down.
std::optional<int> ClosingKey(const std::string& k) {
  // An optional is needed here because kMenuBack is 0: a plain int could not tell Esc from a key
  // that closes nothing.
  if (k == kEsc) return kMenuBack;
  if (IsScan(k, key::kLeft)) return kMenuLeft;
  if (IsScan(k, key::kRight)) return kMenuRight;
  return std::nullopt;
}

// The check mark of the toggles: "√ " in brightWhite when on.
void PaintCheck(App& app, bool on, int bg) {
  // Prints at the cursor, so it has to follow the item's text directly. The off state writes two
  // blanks, which wipes a mark left from before.
  app.con.SetColors(app.colors.brightWhite, bg);
  app.con.Print(on ? "√ "_cp : std::string("  "));
}

// A pull-down item whose hot letter stands inside its text: prefix and tail
// in the rest colour, the letter as the hot part (highlight rule applies).
void PaintInnerHot(App& app, int row, int col, std::string_view prefix, std::string_view hot,
                   std::string_view tail, int bg, int restFg) {
  bool bar = bg == app.colors.red;
  int restColor = bar ? app.colors.barFg : restFg;
  Put(app, row, col, prefix, restColor, bg);
  // The prefix length in bytes serves as a column offset, which holds because the text has one
  // byte for each screen cell.
  PaintItem(app, row, col + int(prefix.size()), hot, tail, bg, restFg);
}

// Undoes DrawPullDownFrame. The two joints on row 4 become plain border again and the bar's shadow
// is redrawn, since the pull-down covered part of row 5. The record screen comes next and the
// values last, because they are written on top of it. The bar itself stays on screen.
void ClosePullDown(App& app, int leftJoint, int rightJoint, Region region) {
  PutBox(app, 4, leftJoint, "─"_cp);
  PutBox(app, 4, rightJoint, "─"_cp);
  DrawMenuBarShadow(app);
  PaintRecordScreen(app, region);
  // Restores the rule on row 12 over columns 18 to 39, the width of the Configuration pull-down
  // with its shadow. It is drawn between the screen and the values so that neither step is
  // overwritten wrongly.
  if (region == Region::kConfigPullDown) Put(app, 12, 18, Repeat("─"_cp, 22), app.colors.textFg, app.colors.screenBg);
  PaintRecordValues(app, region);
}

// Body of a pull-down hanging from the bar: joints on row 4, body rows,
// bottom border, right and bottom shadows.
void DrawPullDownFrame(App& app, int left, int right, int firstRow, int lastRow) {
  const ColorScheme& c = app.colors;
  PutBox(app, 4, left, "┬"_cp);
  PutBox(app, 4, right, "┬"_cp);
  // The columns strictly between the two borders: 19 for the Configuration pull-down, whose
  // borders stand at 18 and 38. The right shadow takes the column after the border, so the whole
  // covers right - left + 2 columns.
  int inner = right - left - 1;
  for (int r = firstRow; r <= lastRow; ++r) {
    PutBox(app, r, left, "│"_cp + std::string(size_t(inner), ' ') + "│"_cp);
    PutGrey(app, r, right + 1, "█"_cp, c.screenBg);
  }
  PutBox(app, lastRow + 1, left, "└"_cp + Repeat("─"_cp, inner) + "┘"_cp);
  PutGrey(app, lastRow + 1, right + 1, "█"_cp, c.screenBg);
}

// Result of acting on a menu-bar item: what the loop does next.
enum class Next { kStay, kLeave, kKey };

// A default Outcome means stay on the bar, so branches of the loop that run no item need not set
// anything.
struct Outcome {
  Next next = Next::kStay;
  std::string key;  // for kKey: the key the loop handles as if typed
};

// Writes the record before asking about the settings, and asks only when they were changed. The
// exception unwinds out of MainMenu, so LeaveMenus does not run and the cursor stays at the
// position and colour set here.
[[noreturn]] void Quit(App& app, bool byLetter) {
  WriteIfModified(app.store);
  if (app.cfg.configModified && PromptBox(app, PromptCode::kSaveConfig) == "Y") SaveSettings(app);
  app.con.GotoXY(24, 1);
  app.con.SetColors(byLetter ? app.colors.yellow : app.colors.textFg, 0);
  app.browser.quit = true;
  throw ExitProgram{0};
}

// Runs one bar item and says what the loop does next. The two strings given to translate are the
// keys to replay for Left and Right. For example, Right in the File pull-down returns kMenuRight,
// which becomes the key "G", and the loop then selects and opens Global.
Outcome Act(App& app, int column, bool byLetter) {
  auto translate = [](int result, const std::string& left, const std::string& right) {
    if (result == kMenuLeft) return Outcome{Next::kKey, left};
    if (result == kMenuRight) return Outcome{Next::kKey, right};
    if (result == kMenuCloseAll) return Outcome{Next::kLeave, ""};
    return Outcome{};
  };
  switch (column) {
    case kAbout: {
      int r = AboutBox(app);
      return translate(r == kMenuCloseAll ? kMenuBack : r, key::Ext(key::kLeft), "C");
    }
    case kConfig: {
      int r = ConfigMenu(app);
      return translate(r == kMenuCloseAll ? kMenuBack : r, "A", "F");
    }
    case kFile:
      return translate(FileMenu(app), "C", "G");
    case kGlobal:
      // Right from Global replays the arrow instead of the letter Q: the bar moves to Quit but
      // does not run it. Left from the About box works the same way, wrapping round to Quit.
      return translate(GlobalMenu(app), "F", key::Ext(key::kRight));
    default:
      Quit(app, byLetter);
  }
}

// Repaints the title area that the bar covered, in the order screen, rule, values, so that the
// values end on top.
void LeaveMenus(App& app) {
  PaintRecordScreen(app, Region::kTitle);
  Put(app, 3, 4, Repeat("─"_cp, 74), app.colors.textFg, app.colors.screenBg);
  PaintRecordValues(app, Region::kTitle);
  // An operation run from the menus may have used the record buffer: read
  // the description again so the pane shows the current record's lines.
  if (app.store.rec.ExtOffset() > 0) {
    LoadDescription(app.store);
    if (!app.store.restoreMode) PaintDescriptionLines(app);
  }
}

}  // namespace

bool SortedViewActive(const App& app) { return app.store.sortPrimary > 0; }

void PaintMenuBarItem(App& app, int column, int background) {
  const BarItem& it = kBarItems[size_t(BarIndex(column))];
  // Backgrounds other than barBg fall back to the screen colour here, whereas the pull-down
  // painters fall back to boxBg.
  int bg = background == app.colors.barBg ? app.colors.barBg : app.colors.screenBg;
  PaintItem(app, 3, it.column, it.hot, it.rest, bg, app.colors.textFg);
}

// Shares its signature with the File and Global painters, so that MoveHighlight and RedrawPullDown
// can take it as a PaintRowFn. Rows outside the table paint nothing.
void PaintConfigMenuItem(App& app, int row, int background) {
  const ColorScheme& c = app.colors;
  int bg = background == c.barBg ? c.barBg : c.boxBg;
  const int col = 20;
  const ConfigSettings& cfg = app.cfg;
  auto direction = [&](int off) {
    // Both words are padded to 10 characters, so switching the order overwrites the old word
    // completely and the row keeps its 17 cells.
    return cfg.bytes[size_t(off)] == 1 ? std::string("Descend   ") : std::string("Ascend    ");
  };
  switch (row) {
    case 5: PaintItem(app, row, col, " C", "olor Options   ", bg, c.blue); break;
    case 6: PaintItem(app, row, col, " D", "ate Format     ", bg, c.blue); break;
    case 7: PaintItem(app, row, col, " K", "ey Labels      ", bg, c.blue); break;
    case 8: PaintItem(app, row, col, " L", "og File Name   ", bg, c.blue); break;
    case 9:
      PaintItem(app, row, col, " S", "how Password ", bg, c.blue);
      PaintCheck(app, cfg.showPassword, bg);
      break;
    case 10:
      PaintItem(app, row, col, " 1", "Sort " + direction(ConfigSettings::kSort1Descending), bg,
                c.blue);
      break;
    case 11:
      PaintItem(app, row, col, " 2", "Sort " + direction(ConfigSettings::kSort2Descending), bg,
                c.blue);
      break;
    case 12:
      PaintInnerHot(app, row, col, " S", "O", "und         ", bg, c.blue);
      PaintCheck(app, cfg.soundOn(), bg);
      break;
    case 13: PaintInnerHot(app, row, col, " Sa", "V", "e Settings   ", bg, c.blue); break;
    default: break;
  }
}

void PaintFileMenuItem(App& app, int row, int background) {
  const ColorScheme& c = app.colors;
  int bg = background == c.barBg ? c.barBg : c.boxBg;
  switch (row) {
    case 5: PaintItem(app, row, 37, " A", "ppend Record  ", bg, c.blue); break;
    case 6: PaintItem(app, row, 37, " P", "ack User File ", bg, c.blue); break;
    case 7: PaintItem(app, row, 37, " R", "estore a User ", bg, c.blue); break;
    default: break;
  }
}

void PaintGlobalMenuItem(App& app, int row, int background) {
  const ColorScheme& c = app.colors;
  int bg = background == c.barBg ? c.barBg : c.boxBg;
  switch (row) {
    case 5: PaintItem(app, row, 50, " K", "ey   Settings ", bg, c.blue); break;
    case 6: PaintItem(app, row, 50, " P", "urge Settings ", bg, c.blue); break;
    case 7:
      // The row looks at the sorted view each time it is painted. When greyed it ignores the
      // background passed in and uses boxBg, so it never shows the highlight bar.
      if (SortedViewActive(app))
        PaintInnerHot(app, row, 50, " Sa", "V", "e As Sorted ", bg, c.blue);
      else
        Put(app, row, 50, " SaVe As Sorted ", c.grey, c.boxBg);
      break;
    case 8: PaintItem(app, row, 50, " S", "ort User File ", bg, c.blue); break;
    default: break;
  }
}

void DrawMenuBarShadow(App& app) {
  const ColorScheme& c = app.colors;
  if (!c.darkValueAreas) {
    // Two blanks and 73 shadow cells from column 3 put the shadow on columns 5 to 77, followed by
    // one blank.
    PutGrey(app, 5, 3, "  " + Repeat("▀"_cp, 73) + " ", c.screenBg);
    return;
  }
  // The counts add up to 73 (34 + 10 + 12 + 10 + 7), so this strip covers the same columns 5 to 77
  // as the plain one above.
  const int runs[][2] = {
      {34, c.valueBg}, {10, c.screenBg}, {12, c.valueBg}, {10, c.screenBg}, {7, c.valueBg}};
  PaintShadowRuns(app, 5, 5, runs);
}

void DrawMenu(App& app, MenuPanel which) {
  const ColorScheme& c = app.colors;
  switch (which) {
    case MenuPanel::kBar: {
      const std::string line = Repeat("─"_cp, 71);
      Put(app, 2, 3, " ", c.textFg, c.screenBg);
      PutBox(app, 2, 4, "┌"_cp + line + "┐"_cp);
      PutGrey(app, 2, 77, c.shadowCorner ? "▄ "_cp : std::string("  "), c.screenBg);
      PutBox(app, 3, 4, "│ "_cp);
      Put(app, 3, 6, std::string(69, ' '), c.textFg, c.screenBg);
      PutBox(app, 3, 75, " │"_cp);
      PutGrey(app, 3, 77, "█"_cp, c.screenBg);
      Put(app, 4, 3, " ", c.textFg, c.screenBg);
      PutBox(app, 4, 4, "└"_cp + line + "┘"_cp);
      PutGrey(app, 4, 77, "█ "_cp, c.screenBg);
      DrawMenuBarShadow(app);
      for (const BarItem& it : kBarItems)
        PaintMenuBarItem(app, it.column, it.column == kQuit ? c.barBg : c.screenBg);
      break;
    }
    case MenuPanel::kConfig: {
      DrawPullDownFrame(app, 18, 38, 5, 13);
      // Shadow row 15, columns 19-39; its two end cells lie over values.
      PutGrey(app, 15, 19, "▀"_cp, c.valueBg);
      PutGrey(app, 15, 20, Repeat("▀"_cp, 19), c.screenBg);
      PutGrey(app, 15, 39, "▀"_cp, c.valueBg);
      for (const PullItem& it : kConfigItems)
        PaintConfigMenuItem(app, it.row, it.row == 5 ? c.barBg : c.boxBg);
      break;
    }
    case MenuPanel::kFile: {
      DrawPullDownFrame(app, 35, 54, 5, 7);
      // The 13 and 7 cells together span columns 36 to 55, from one right of the left border to
      // the right shadow; the split at column 49 is where the value area begins.
      PutGrey(app, 9, 36, Repeat("▀"_cp, 13), c.screenBg);
      PutGrey(app, 9, 49, Repeat("▀"_cp, 7), c.valueBg);
      for (const PullItem& it : kFileItems)
        PaintFileMenuItem(app, it.row, it.row == 5 ? c.barBg : c.boxBg);
      break;
    }
    case MenuPanel::kGlobal: {
      DrawPullDownFrame(app, 48, 67, 5, 8);
      PutGrey(app, 10, 49, Repeat("▀"_cp, 20), c.valueBg);
      for (const PullItem& it : kGlobalItems)
        PaintGlobalMenuItem(app, it.row, it.row == 5 ? c.barBg : c.boxBg);
      break;
    }
    default: break;
  }
}

// ---- Configuration pull-down ----

namespace {

// What each Configuration item does; the row is its identity.
void ActOnConfigItem(App& app, int row) {
  // The loop in ConfigMenu does not redraw the pull-down after this call, unlike the File and
  // Global loops, so each action has to leave the pull-down on screen as it should look.
  switch (row) {
    case 5: ColorOptionsDialog(app); break;
    case 6: DateFormatDialog(app); break;
    case 7: KeyLabelsEditor(app); break;
    case 8: LogFileNameDialog(app); break;
    case 9: ToggleShowPassword(app, "C"); break;
    case 10:
    case 11: ToggleSortOrder(app, row); break;
    case 12: ToggleSound(app); break;
    case 13: SaveSettings(app); break;
    default: break;
  }
}

}  // namespace

// Runs the Configuration pull-down until Esc, Left or Right. Enter acts on the highlighted row; a
// letter first moves the bar to its row and then acts. Actions do not close the pull-down, so
// several settings can be changed in one visit.
int ConfigMenu(App& app) {
  DrawMenu(app, MenuPanel::kConfig);
  int cur = 5;
  int result = kMenuBack;
  for (;;) {
    std::string k = WaitForKey(app);
    char ch = KeyChar(k);
    if (k == kEnter) {
      ActOnConfigItem(app, cur);
    } else if (std::optional<int> close = ClosingKey(k)) {
      // Leaving by Esc offers to keep the settings changed meanwhile.
      if (*close == kMenuBack && app.cfg.configModified && PromptBox(app, PromptCode::kSaveConfig) == "Y")
        SaveSettings(app);
      result = *close;
      break;
    } else if (int row = ch ? RowForKey(kConfigItems, ch) : 0) {
      MoveHighlight(app, PaintConfigMenuItem, cur, row);
      ActOnConfigItem(app, cur);
    } else if (int step = VerticalStep(k)) {
      MoveHighlight(app, PaintConfigMenuItem, cur, Wrap(cur, step, 5, 13));
    }
  }
  ClosePullDown(app, 18, 38, Region::kConfigPullDown);
  return result;
}

// ---- File pull-down ----

namespace {

// Runs a File item's operation: 0 when it ran, non-zero when declined.
int RunFileItem(App& app, int row) {
  switch (row) {
    case 5:
      if (AppendRecord(app)) return 1;
      PaintRecordValues(app, Region::kAll);  // the new record is current
      return 0;
    case 6:
      return app.menuActions.packUserFile ? app.menuActions.packUserFile(app) : 1;
    case 7:
      return app.menuActions.restoreUsers ? app.menuActions.restoreUsers(app) : 1;
    default:
      return 1;
  }
}

}  // namespace

// Runs the File pull-down. An operation that ran gives kMenuCloseAll, which Act turns into leaving
// the menus altogether; a declined one keeps the pull-down open on the same row.
int FileMenu(App& app) {
  DrawMenu(app, MenuPanel::kFile);
  int cur = 5;
  int result = kMenuBack;
  for (;;) {
    std::string k = WaitForKey(app);
    char ch = KeyChar(k);
    int row = ch ? RowForKey(kFileItems, ch) : 0;
    if (k == kEnter || row) {
      if (row) MoveHighlight(app, PaintFileMenuItem, cur, row);
      if (RunFileItem(app, cur) == 0) {
        result = kMenuCloseAll;
        break;
      }
      // Declined: the pull-down stays; draw it again in case a box covered it.
      RedrawPullDown(app, MenuPanel::kFile, PaintFileMenuItem, cur);
    } else if (std::optional<int> close = ClosingKey(k)) {
      result = *close;
      break;
    } else if (int step = VerticalStep(k)) {
      MoveHighlight(app, PaintFileMenuItem, cur, Wrap(cur, step, 5, 7));
    }
  }
  ClosePullDown(app, 35, 54, Region::kRows6To11Too);
  return result;
}

// ---- Global pull-down ----

int GlobalMenu(App& app) {
  DrawMenu(app, MenuPanel::kGlobal);
  int cur = 5;
  int result = kMenuBack;
  // Actions may be unset; choosing such an item then only redraws the pull-down.
  auto run = [&](const std::function<void(App&)>& op) {
    if (op) op(app);
  };
  for (;;) {
    std::string k = WaitForKey(app);
    char ch = KeyChar(k);
    int row = ch ? RowForKey(kGlobalItems, ch) : 0;
    if (row == 7 && !SortedViewActive(app)) continue;  // greyed: V does nothing
    if (k == kEnter || row) {
      if (row) MoveHighlight(app, PaintGlobalMenuItem, cur, row);
      switch (cur) {
        case 5: run(app.menuActions.globalKeySettings); break;
        case 6: run(app.menuActions.purgeSettings); break;
        case 7:
          // This continue belongs to the for loop, not the switch, so the redraw below is skipped
          // and the next key is read.
          if (!SortedViewActive(app)) continue;
          run(app.menuActions.saveSorted);
          // Puts the bar back on the first row after the save, so that it does not rest on row 7
          // should that row now be greyed.
          cur = 5;
          break;
        case 8:
          run(app.menuActions.sortUserFile);
          PaintRecordValues(app, Region::kRows6Down);
          break;
        default: break;
      }
      // Besides uncovering the pull-down, the redraw paints row 7 afresh, so a sort that changed
      // the sorted view shows up there at once.
      RedrawPullDown(app, MenuPanel::kGlobal, PaintGlobalMenuItem, cur);
    } else if (std::optional<int> close = ClosingKey(k)) {
      result = *close;
      break;
    } else if (int step = VerticalStep(k)) {
      // SaVe As Sorted is passed over while it is greyed.
      int next = Wrap(cur, step, 5, 8);
      // The second step goes the same way as the first: with row 7 greyed, Down from 6 reaches 8
      // and Up from 8 reaches 6.
      if (next == 7 && !SortedViewActive(app)) next = Wrap(next, step, 5, 8);
      MoveHighlight(app, PaintGlobalMenuItem, cur, next);
    }
  }
  ClosePullDown(app, 48, 67, Region::kRows6To11Too);
  return result;
}

// ---- About box ----

int AboutBox(App& app) {
  const ColorScheme& c = app.colors;
  const std::string line = Repeat("─"_cp, 54);
  PutBox(app, 4, 12, "┬"_cp + line + "┬"_cp);
  const std::string texts[4] = {
      "         TAV ∙ *Corvina User Editor ∙ "_cp + StartupState::kVersion + std::string(8, ' '),
      "       User file editor and maintenance for the BBS",
      "      Runs on POSIX terminals; text in code page 437",
      "        F1 on the record screen shows the help page",
  };
  for (int i = 0; i < 4; ++i) {
    std::string t = texts[i];
    // Brings each text to exactly 54 cells, cutting or padding as needed, so that the right border
    // lands in column 67 under its joint.
    t.resize(54, ' ');
    PutBox(app, 5 + i, 12, "│"_cp + t + "│"_cp);
    PutGrey(app, 5 + i, 68, "█"_cp, c.screenBg);
  }
  PutBox(app, 9, 12, "└"_cp + line + "┘"_cp);
  PutGrey(app, 9, 68, "█"_cp, c.screenBg);
  // The shadow's cells over the value areas take their background.
  const int runs[][2] = {{5, c.valueBg},  {6, c.screenBg},  {8, c.valueBg},
                         {17, c.screenBg}, {12, c.valueBg}, {8, c.screenBg}};
  PaintShadowRuns(app, 10, 13, runs);
  if (c.darkValueAreas) {
    app.con.SetColors(c.grey, c.screenBg);
    app.con.Print("  ");
  }

  std::string k = WaitKey(app, 30);
  int result = kMenuBack;
  if (IsScan(k, key::kLeft)) result = kMenuLeft;
  if (IsScan(k, key::kRight)) result = kMenuRight;

  // Only the two joints need restoring on row 4, because the dashes drawn between them are the
  // same as the bar's own bottom border.
  PutBox(app, 4, 12, "─"_cp);
  PutBox(app, 4, 67, "─"_cp);
  DrawMenuBarShadow(app);
  PaintRecordScreen(app, Region::kRows6To11);
  PaintRecordValues(app, Region::kRows6To11);
  return result;
}

// ---- the menu bar loop ----

void MainMenu(App& app) {
  // A changed record is written before the bar appears, so the operations started from the menus
  // find it in the file. The bar opens on Quit, matching the item DrawMenu highlights.
  const ColorScheme& c = app.colors;
  WriteIfModified(app.store);
  DrawMenu(app, MenuPanel::kBar);
  int cur = kQuit;
  auto select = [&](int column) {
    PaintMenuBarItem(app, cur, c.screenBg);
    cur = column;
    PaintMenuBarItem(app, cur, c.barBg);
  };
  std::string pending;  // a key an item's result stands for
  for (;;) {
    // A replayed key passes through the same branches as a typed one and is cleared at once, so it
    // acts a single time.
    std::string k = pending.empty() ? WaitForKey(app) : pending;
    pending.clear();
    char ch = KeyChar(k);
    Outcome out;
    if (k == kEnter) {
      out = Act(app, cur, false);
    } else if (k == kEsc) {
      break;
    } else if (int column = ch ? BarColumnForKey(ch) : 0) {
      select(column);
      out = Act(app, cur, true);
    } else if (IsScan(k, key::kLeft) || IsScan(k, key::kRight)) {
      int n = int(kBarItems.size());
      // Adding n - 1 steps left without going negative: from About, (0 + 4) % 5 gives 4, which is
      // Quit.
      int i = (BarIndex(cur) + (IsScan(k, key::kLeft) ? n - 1 : 1)) % n;
      select(kBarItems[size_t(i)].column);
    } else if (IsScan(k, key::kDown)) {
      // Down opens the item under the bar but is ignored on Quit, which takes Enter or its letter.
      if (cur != kQuit) out = Act(app, cur, false);
    }
    if (out.next == Next::kLeave) break;
    if (out.next == Next::kKey) pending = out.key;
  }
  LeaveMenus(app);
}

}  // namespace tav
