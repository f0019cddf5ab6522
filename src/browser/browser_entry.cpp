#include "browser/browser_entry.h"

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "screen/frames.h"

namespace tav {

void RunBrowser(App& app) {
  app.con.SetColors(app.colors.textFg, app.colors.screenBg);
  app.con.ClearScreen();
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);  // draws the restore banner instead of the description in restore mode
  CommandLoop(app);
}

}  // namespace tav
