#pragma once
// Drawing helpers shared by the menu bar, the pull-downs and the About box.
#include <span>
#include <string>
#include <string_view>

#include "browser/app.h"
#include "browser/menu.h"
#include "platform/cp437.h"
#include "screen/draw_util.h"

namespace tav::menu {

inline void PutBox(App& app, int row, int col, std::string_view text) {
  Put(app, row, col, text, app.colors.boxFg, app.colors.boxBg);
}

inline void PutGrey(App& app, int row, int col, std::string_view text, int bg) {
  Put(app, row, col, text, app.colors.grey, bg);
}

// A run of a shadow strip: `count` cells of "▀", over a value area of the
// record screen (its background is the values') or over the screen.
struct ShadowRun {
  int count;
  bool overValues;
};

inline void PaintShadowRuns(App& app, int row, int col, std::span<const ShadowRun> runs) {
  app.con.GotoXY(row, col);
  for (const ShadowRun& run : runs) {
    app.con.SetColors(app.colors.grey, run.overValues ? app.colors.valueBg : app.colors.screenBg);
    app.con.Print(Repeat("▀"_cp, run.count));
  }
}

}  // namespace tav::menu

namespace tav {
// DrawMenu's pull-down part (pull_down.cpp).
void DrawPullDown(App& app, MenuPanel panel);
}  // namespace tav
