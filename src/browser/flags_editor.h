#pragma once
// The user flags editor (record key F): a cursor over the twelve yes/no cells
// of the pane in rows 18-23, columns 60 and 70.
#include "screen/app.h"

namespace tav {

// Runs until Esc or Ctrl-Enter. There is no cancel: flips stay. Works on
// app.store.bitsText / bits2Text (rebuilt from Bits / Bits2 on entry); when
// either changed, sets recordModified, Bits and the low byte of Bits2 (the
// high byte keeps its value). HotKy cannot be switched off for a Rip user.
void FlagsEditor(App& app);

// Paints one pane cell (row 18-23, column 60 or 70): a blank, the label, a
// blank, the value ("Y"/"N", inverted where the bit means the opposite) and a
// blank. The label and blanks take labelFg on bg; the value's colours follow
// the scheme (the cursor cell is the one painted on barBg).
void ShowFlagCell(App& app, int row, int col, int labelFg, int bg);

}  // namespace tav
