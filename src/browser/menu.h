#pragma once
// The menu bar (rows 2-4), its pull-downs (Configuration, File, Global),
// the About box and Quit. The pull-downs' rows are the command table's
// (browser/commands.h); one loop runs every pull-down.
#include "browser/app.h"

namespace tav {

// How the menu bar was left.
enum class MenuExit {
  kBack,  // back to the record screen, repainted
  kQuit,  // Quit was chosen: the record is written, the settings offered for
          // saving and the cursor left on row 24; the program ends
};

// Runs the menu bar until the user leaves it or quits.
MenuExit MainMenu(App& app);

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
void PaintMenuRow(App& app, MenuPanel panel, int row, int background);  // rows from 5

// Results of the pull-downs and the About box.
enum MenuResult : int {
  kMenuBack = 0,      // closed with Esc: back to the menu bar
  kMenuCloseAll = 1,  // close every menu
  kMenuLeft = 4,      // the user pressed Left
  kMenuRight = 6,     // the user pressed Right
};

// Runs one pull-down until it closes; its rows start their commands.
int RunPullDown(App& app, MenuPanel panel);
int AboutBox(App& app);

// Quit from the menu bar: writes a changed record, offers to save changed
// settings and leaves the cursor at (24, 1) in yellow (chosen by its letter)
// or the text colour (by Enter) on black.
void Quit(App& app, bool byLetter);

}  // namespace tav
