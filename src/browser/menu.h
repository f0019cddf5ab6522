#pragma once
// The menu bar (rows 2-4) and its pull-downs: Configuration, File, Global,
// the About box and Quit.
#include "browser/app.h"

namespace tav {

// Runs the menu bar until the user leaves it (the record screen is then
// repainted and control returns) or quits (throws ExitProgram{0}).
void MainMenu(App& app);

// What DrawMenu draws (the numbers the screens have always used).
enum class MenuPanel : int {
  kBar = 1,     // the menu bar
  kConfig = 2,  // the Configuration pull-down
  kFile = 3,
  kGlobal = 4,
};

// Draws a panel with its first item highlighted (the menu bar: Quit).
void DrawMenu(App& app, MenuPanel which);
// The grey shadow strip under the menu bar (row 5).
void DrawMenuBarShadow(App& app);

// Paint one item. `background` is app.colors.barBg for the highlighted item,
// anything else paints it normally.
void PaintMenuBarItem(App& app, int column, int background);  // 6, 19, 41, 53, 67
void PaintConfigMenuItem(App& app, int row, int background);  // rows 5-13
void PaintFileMenuItem(App& app, int row, int background);    // rows 5-7
void PaintGlobalMenuItem(App& app, int row, int background);  // rows 5-8

// Results of the pull-downs and the About box.
enum MenuResult : int {
  kMenuBack = 0,      // closed with Esc: back to the menu bar
  kMenuCloseAll = 1,  // close every menu
  kMenuLeft = 4,      // the user pressed Left
  kMenuRight = 6,     // the user pressed Right
};

int ConfigMenu(App& app);
int FileMenu(App& app);
int GlobalMenu(App& app);
int AboutBox(App& app);

// True while a sorted order is in force (SaVe As Sorted is available).
bool SortedViewActive(const App& app);

}  // namespace tav
