#pragma once
// The help page shown by F1 on the record screen.
#include <string>

#include "screen/ui.h"

namespace tav {

// Shows the help file at `path` under a fixed header until Esc. Returns true
// when the page was shown: the screen is then cleared on black and whoever
// called repaints its own screen from scratch. A missing help file gives a
// message box, leaves the screen as it was and returns false.
bool ShowHelp(Ui& ui, const std::string& path);

}  // namespace tav
