#pragma once
// The area editor (record key R): both area names in full in a box over the
// statistics rows, each retyped with the field line editor.
#include "browser/app.h"

namespace tav {

// Runs until Esc; changes FilArea and MsgArea, sets recordModified when
// either differs from its value on entry, and repaints the record screen
// under the box.
void AreaEditor(App& app);

}  // namespace tav
