#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/commands.h"
#include "browser/config_dialogs.h"
#include "browser/menu.h"
#include "browser/menu_paint.h"
#include "browser/record_screen.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/frames.h"
#include "screen/input.h"

namespace tav {

using menu::PutBox;
using menu::PutGrey;
using menu::ShadowRun;

namespace {

constexpr int kFirstRow = 5;

// Where a pull-down hangs from the bar and what closing it repaints.
struct PanelSpec {
  MenuPanel panel;
  int left, right;  // the frame's columns (the joints on row 4)
  int lastRow;      // of the items
  int col;          // where the items stand
  Region under;     // the record screen under the pull-down
  bool offerSave;   // Esc offers to save settings changed meanwhile
  // The bottom shadow: its row, first column and runs.
  int shadowRow, shadowCol;
  std::vector<ShadowRun> shadow;
};

const PanelSpec kPanels[] = {
    {MenuPanel::kConfig, 18, 38, 13, 20, Region::kConfigPullDown, true, 15, 19,
     {{1, true}, {19, false}, {1, true}}},
    {MenuPanel::kFile, 35, 54, 7, 37, Region::kUnderFileGlobal, false, 9, 36,
     {{13, false}, {7, true}}},
    {MenuPanel::kGlobal, 48, 67, 8, 50, Region::kUnderFileGlobal, false, 10, 49, {{20, true}}},
};

const PanelSpec& PanelOf(MenuPanel panel) {
  for (const PanelSpec& p : kPanels)
    if (p.panel == panel) return p;
  return kPanels[0];
}

const CommandSpec* RowSpec(MenuPanel panel, int row) {
  for (const CommandSpec* s : PullDownRows(panel))
    if (s->row == row) return s;
  return nullptr;
}

int RowForKey(MenuPanel panel, char c) {
  for (const CommandSpec* s : PullDownRows(panel))
    if (UpperChar(s->label[size_t(s->hot)]) == c) return s->row;
  return 0;
}

bool RowEnabled(const App& app, MenuPanel panel, int row) {
  const CommandSpec* s = RowSpec(panel, row);
  return s && Enabled(app, *s);
}

int Wrap(int row, int delta, int first, int last) {
  row += delta;
  if (row < first) row = last;
  if (row > last) row = first;
  return row;
}

// Moves a pull-down's highlight bar from `cur` to `row`.
void MoveHighlight(App& app, MenuPanel panel, int& cur, int row) {
  PaintMenuRow(app, panel, cur, app.colors.boxBg);
  cur = row;
  PaintMenuRow(app, panel, cur, app.colors.barBg);
}

// Draws the pull-down again after a box may have covered it, keeping the
// highlight on `cur` (DrawMenu always highlights the first row).
void RedrawPullDown(App& app, MenuPanel panel, int cur) {
  DrawMenu(app, panel);
  PaintMenuRow(app, panel, kFirstRow, app.colors.boxBg);
  PaintMenuRow(app, panel, cur, app.colors.barBg);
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
  if (key::IsEsc(k)) return kMenuBack;
  if (IsScan(k, key::kLeft)) return kMenuLeft;
  if (IsScan(k, key::kRight)) return kMenuRight;
  return std::nullopt;
}

// The check mark of the toggles: "√ " in brightWhite when on.
void PaintCheck(App& app, bool on, int bg) {
  app.con.SetColors(app.colors.brightWhite, bg);
  app.con.Print(on ? "√ "_cp : std::string("  "));
}

// A row's label with its hot letter (the highlight rule applies): the blanks
// before a leading hot letter take its colour, a hot letter inside the text
// leaves what precedes it in the rest colour.
void PaintLabel(App& app, int row, int col, std::string_view label, int hot, int bg, int restFg) {
  const std::string_view lead = label.substr(0, size_t(hot));
  const std::string_view tail = label.substr(size_t(hot) + 1);
  if (lead.find_first_not_of(' ') == std::string_view::npos) {
    PaintItem(app, row, col, label.substr(0, size_t(hot) + 1), tail, bg, restFg);
    return;
  }
  const bool bar = bg == app.colors.red;
  Put(app, row, col, lead, bar ? app.colors.barFg : restFg, bg);
  PaintItem(app, row, col + hot, label.substr(size_t(hot), 1), tail, bg, restFg);
}

void DrawPullDownFrame(App& app, const PanelSpec& p) {
  const ColorScheme& c = app.colors;
  PutBox(app, 4, p.left, "┬"_cp);
  PutBox(app, 4, p.right, "┬"_cp);
  int inner = p.right - p.left - 1;
  for (int r = kFirstRow; r <= p.lastRow; ++r) {
    PutBox(app, r, p.left, "│"_cp + std::string(size_t(inner), ' ') + "│"_cp);
    PutGrey(app, r, p.right + 1, "█"_cp, c.screenBg);
  }
  PutBox(app, p.lastRow + 1, p.left, "└"_cp + Repeat("─"_cp, inner) + "┘"_cp);
  PutGrey(app, p.lastRow + 1, p.right + 1, "█"_cp, c.screenBg);
  menu::PaintShadowRuns(app, p.shadowRow, p.shadowCol, p.shadow);
}

void ClosePullDown(App& app, const PanelSpec& p) {
  PutBox(app, 4, p.left, "─"_cp);
  PutBox(app, 4, p.right, "─"_cp);
  DrawMenuBarShadow(app);
  PaintRecordScreen(app, p.under);
  if (p.under == Region::kConfigPullDown)
    Put(app, 12, 18, Repeat("─"_cp, 22), app.colors.textFg, app.colors.screenBg);
  PaintRecordValues(app, p.under);
}

}  // namespace

void PaintMenuRow(App& app, MenuPanel panel, int row, int background) {
  const CommandSpec* s = RowSpec(panel, row);
  if (!s) return;
  const ColorScheme& c = app.colors;
  const int col = PanelOf(panel).col;
  if (!Enabled(app, *s)) {
    Put(app, row, col, s->label, c.grey, c.boxBg);
    return;
  }
  const int bg = background == c.barBg ? c.barBg : c.boxBg;
  std::string label(s->label);
  if (s->tail) label += s->tail(app);
  PaintLabel(app, row, col, label, s->hot, bg, c.blue);
  if (s->checked) PaintCheck(app, s->checked(app), bg);
}

void DrawPullDown(App& app, MenuPanel panel) {
  const PanelSpec& p = PanelOf(panel);
  DrawPullDownFrame(app, p);
  for (const CommandSpec* s : PullDownRows(panel))
    PaintMenuRow(app, panel, s->row, s->row == kFirstRow ? app.colors.barBg : app.colors.boxBg);
}

int RunPullDown(App& app, MenuPanel panel) {
  const PanelSpec& p = PanelOf(panel);
  DrawMenu(app, panel);
  int cur = kFirstRow;
  int result = kMenuBack;
  for (;;) {
    const std::string k = WaitForKey(app);
    const char ch = KeyChar(k);
    const int row = ch ? RowForKey(panel, ch) : 0;
    if (row && !RowEnabled(app, panel, row)) continue;  // greyed: its letter does nothing
    if (k == kEnter || row) {
      if (row) MoveHighlight(app, panel, cur, row);
      const CommandSpec* spec = RowSpec(panel, cur);
      if (!spec || !Enabled(app, *spec)) continue;
      const CommandResult done = RunCommand(app, spec->command, EntryPoint::kRow);
      if (done.repaint()) PaintRecordValues(app, *done.repaint());
      if (done.ran() && spec->then.closeWhenRan) {
        result = kMenuCloseAll;
        break;
      }
      if (spec->then.firstRow) cur = kFirstRow;
      if (spec->then.redraw) RedrawPullDown(app, panel, cur);
    } else if (std::optional<int> close = ClosingKey(k)) {
      if (*close == kMenuBack && p.offerSave && app.cfg.configModified &&
          PromptBox(app, PromptCode::kSaveConfig) == "Y")
        SaveSettings(app);
      result = *close;
      break;
    } else if (int step = VerticalStep(k)) {
      // Greyed rows are passed over.
      int next = Wrap(cur, step, kFirstRow, p.lastRow);
      while (next != cur && !RowEnabled(app, panel, next))
        next = Wrap(next, step, kFirstRow, p.lastRow);
      MoveHighlight(app, panel, cur, next);
    }
  }
  ClosePullDown(app, p);
  return result;
}

}  // namespace tav
