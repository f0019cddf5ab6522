#pragma once
#include "browser/app.h"

namespace tav {
// The interactive part: draws the record screen and runs the command loop
// until Quit. The terminal is already set up (app.con / app.kb).
void RunBrowser(App& app);
}  // namespace tav
