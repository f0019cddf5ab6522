#pragma once
// The user flags editor (record key F): a cursor over the twelve yes/no cells
// of the pane in rows 18-23, columns 60 and 70.
#include "browser/app.h"

namespace tav {

// Runs until Esc or Ctrl-Enter. There is no cancel: flips stay. Works on
// app.store.bitsText / bits2Text (rebuilt from Bits / Bits2 on entry); when
// either changed, sets recordModified, Bits and the low byte of Bits2 (the
// high byte keeps its value). HotKy cannot be switched off for a Rip user.
void FlagsEditor(App& app);

}  // namespace tav
