#include <array>
#include <string>

#include "browser/menu.h"
#include "browser/menu_paint.h"
#include "browser/record_screen.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "userfile/user_store.h"

namespace tav {

using menu::PutBox;
using menu::PutGrey;

namespace {

struct BarItem {
  // Both the paint position and the item's identity, so it must be unique and nonzero:
  // BarColumnForKey returns 0 for no match.
  int column;
  const char* hot;
  const char* rest;
  char hotKey;
  MenuPanel panel;  // the pull-down it opens (kBar: none)
};
// In Left/Right order.
constexpr std::array<BarItem, 5> kBarItems{{
    {6, "  A", "bout  ", 'A', MenuPanel::kBar},
    {19, "  C", "onfiguration  ", 'C', MenuPanel::kConfig},
    {41, "  F", "ile  ", 'F', MenuPanel::kFile},
    {53, "  G", "lobal  ", 'G', MenuPanel::kGlobal},
    {67, "  Q", "uit  ", 'Q', MenuPanel::kBar},
}};
// Quit must stay last in the table, and About first.
constexpr size_t kAboutIndex = 0, kQuitIndex = kBarItems.size() - 1;
constexpr int kQuit = kBarItems[kQuitIndex].column;

size_t BarIndex(int column) {
  for (size_t i = 0; i < kBarItems.size(); ++i)
    if (kBarItems[i].column == column) return i;
  return kQuitIndex;
}

int BarColumnForKey(char c) {
  for (const BarItem& it : kBarItems)
    if (it.hotKey == c) return it.column;
  return 0;
}

// Result of acting on a menu-bar item: what the loop does next.
enum class Next { kStay, kLeave, kKey, kQuit };

struct Outcome {
  Next next = Next::kStay;
  std::string key;  // for kKey: the key the loop handles as if typed
};

// The key a pull-down's Left or Right stands for: the neighbour's letter
// opens it, except that the step onto Quit only moves the highlight there.
std::string NeighbourKey(size_t index, bool left) {
  const size_t n = kBarItems.size();
  // Left adds n - 1 because size_t cannot go below zero: from File (2), (2 + 4) % 5 = 1,
  // Configuration.
  const size_t to = (index + (left ? n - 1 : 1)) % n;
  // Quit's letter would run Quit at once; the arrow makes the loop only select it.
  if (to == kQuitIndex) return key::Ext(left ? key::kLeft : key::kRight);
  return std::string(1, kBarItems[to].hotKey);
}

Outcome Act(App& app, int column, bool byLetter) {
  const size_t index = BarIndex(column);
  if (index == kQuitIndex) {
    Quit(app, byLetter);
    return Outcome{Next::kQuit, ""};
  }
  const int result = index == kAboutIndex ? AboutBox(app) : RunPullDown(app, kBarItems[index].panel);
  if (result == kMenuLeft) return Outcome{Next::kKey, NeighbourKey(index, true)};
  if (result == kMenuRight) return Outcome{Next::kKey, NeighbourKey(index, false)};
  if (result == kMenuCloseAll) return Outcome{Next::kLeave, ""};
  // Other results, such as kMenuBack, keep the bar open with the item still highlighted.
  return Outcome{};
}

void LeaveMenus(App& app) {
  PaintRecordScreen(app, Region::kTitle);
  // The title region repaints row 2 and rows 4-5 but not the frame line on row 3, so columns 4-77,
  // which the bar covered, are redrawn here.
  Put(app, 3, 4, Repeat("─"_cp, 74), app.colors.textFg, app.colors.screenBg);
  PaintRecordValues(app, Region::kTitle);
  // An operation run from the menus may have used the record buffer: read
  // the description again so the pane shows the current record's lines.
  if (app.store.rec.ExtOffset() > 0) {
    LoadDescription(app.store);
    // In restore mode the banner occupies these rows, so the lines must not be painted over it.
    if (!app.store.restoreMode) PaintDescriptionLines(app);
  }
}

void DrawMenuBar(App& app) {
  const ColorScheme& c = app.colors;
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
  // Quit starts highlighted, which must agree with the initial cur in MainMenu.
  for (const BarItem& it : kBarItems)
    PaintMenuBarItem(app, it.column, it.column == kQuit ? c.barBg : c.screenBg);
}

}  // namespace

void PaintMenuBarItem(App& app, int column, int background) {
  const BarItem& it = kBarItems[BarIndex(column)];
  int bg = background == app.colors.barBg ? app.colors.barBg : app.colors.screenBg;
  PaintItem(app, 3, it.column, it.hot, it.rest, bg, app.colors.textFg);
}

void DrawMenuBarShadow(App& app) {
  const ColorScheme& c = app.colors;
  if (!c.darkValueAreas) {
    PutGrey(app, 5, 3, "  " + Repeat("▀"_cp, 73) + " ", c.screenBg);
    return;
  }
  // The runs follow row 5's value areas: columns 5-38, 49-60 and 71-77 lie over values. They total
  // 73 cells, as in the plain strip.
  const menu::ShadowRun runs[] = {{34, true}, {10, false}, {12, true}, {10, false}, {7, true}};
  menu::PaintShadowRuns(app, 5, 5, runs);
}

void DrawMenu(App& app, MenuPanel which) {
  if (which == MenuPanel::kBar) DrawMenuBar(app);
  else DrawPullDown(app, which);
}

MenuExit MainMenu(App& app) {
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
    std::string k = pending.empty() ? WaitForKey(app) : pending;
    pending.clear();
    char ch = KeyChar(k);
    Outcome out;
    if (k == kEnter) {
      out = Act(app, cur, false);
    } else if (key::IsEsc(k)) {
      break;
    } else if (int column = ch ? BarColumnForKey(ch) : 0) {
      select(column);
      out = Act(app, cur, true);
    } else if (IsScan(k, key::kLeft) || IsScan(k, key::kRight)) {
      const size_t n = kBarItems.size();
      const size_t i = (BarIndex(cur) + (IsScan(k, key::kLeft) ? n - 1 : 1)) % n;
      select(kBarItems[i].column);
    } else if (IsScan(k, key::kDown)) {
      if (cur != kQuit) out = Act(app, cur, false);
    }
    if (out.next == Next::kQuit) return MenuExit::kQuit;
    if (out.next == Next::kLeave) break;
    if (out.next == Next::kKey) pending = out.key;
  }
  LeaveMenus(app);
  return MenuExit::kBack;
}

}  // namespace tav
