#pragma once
// The keys editor (record key K): switches the current user's 32 keys on and
// off in place on row 11, with the operator's description of the key under
// the cursor on row 10.
#include "browser/app.h"

namespace tav {

// Runs until Esc or Ctrl-Enter. There is no cancel: toggles stay. Works on
// app.browser.keysText (rebuilt from Keys on entry), stores Keys from it on
// the way out and sets recordModified only when the key string changed.
void KeysEditor(App& app);

}  // namespace tav
