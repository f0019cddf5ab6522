/*
 * Paints the program's information box over the record screen and carries out the closing steps of
 * a session. AboutBox waits for one key, puts back what it covered and answers the menu code with
 * left, right or plain back. Quit writes a changed record first, then offers to save changed
 * settings, and leaves the cursor on row 24.
 */
#include <string>

#include "browser/config_dialogs.h"
#include "browser/menu.h"
#include "browser/menu_paint.h"
#include "browser/record_screen.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/input.h"
#include "startup/startup_state.h"
#include "userfile/user_store.h"

namespace tav {

using menu::PutBox;
using menu::PutGrey;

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
    // Pads by bytes, which are columns in code page 437: a 50-byte text gets 4 blanks, so the
    // right border stays at column 67.
    t.resize(54, ' ');
    PutBox(app, 5 + i, 12, "│"_cp + t + "│"_cp);
    PutGrey(app, 5 + i, 68, "█"_cp, c.screenBg);
  }
  PutBox(app, 9, 12, "└"_cp + line + "┘"_cp);
  PutGrey(app, 9, 68, "█"_cp, c.screenBg);
  // The shadow's cells over the value areas take their background.
  const menu::ShadowRun runs[] = {{5, true},   {6, false},  {8, true},
                                  {17, false}, {12, true}, {8, false}};
  menu::PaintShadowRuns(app, 10, 13, runs);
  if (c.darkValueAreas) {
    app.con.SetColors(c.grey, c.screenBg);
    app.con.Print("  ");
  }

  std::string k = WaitKey(app, 30);
  int result = kMenuBack;
  if (IsScan(k, key::kLeft)) result = kMenuLeft;
  if (IsScan(k, key::kRight)) result = kMenuRight;

  // The box hung from the line on row 4 by tees at columns 12 and 12 + 55 = 67; plain line cells
  // replace them.
  PutBox(app, 4, 12, "─"_cp);
  PutBox(app, 4, 67, "─"_cp);
  DrawMenuBarShadow(app);
  PaintRecordScreen(app, Region::kRows6To11);
  PaintRecordValues(app, Region::kRows6To11);
  return result;
}

void Quit(App& app, bool byLetter) {
  WriteIfModified(app.store);
  if (app.cfg.configModified && PromptBox(app, PromptCode::kSaveConfig) == "Y") SaveSettings(app);
  app.con.GotoXY(24, 1);
  app.con.SetColors(byLetter ? app.colors.yellow : app.colors.textFg, 0);
}

}  // namespace tav
