#pragma once
// The help page shown by F1 on the record screen.
#include "screen/app.h"

namespace tav {

// Shows the help file (app.startup.helpPath) under a fixed header until Esc,
// then repaints the record screen from scratch. A missing help file gives a
// message box and leaves the screen as it was.
void ShowHelp(App& app);

}  // namespace tav
