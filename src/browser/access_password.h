#pragma once
// The access-class picker (record key A, and the demote class of the
// expiration editor) and the in-place password editor (record key W).
#include <cstdint>

#include "browser/app.h"

namespace tav {

enum AccessPickerMode : int {
  kAccessRecordMode = 0,  // the user's own level: shown at its field, Priv/ClassWord follow
  kAccessDemoteMode = 1,  // the expiry demote class: nothing else is shown or changed
};

// Opens the class list on `level` and returns the chosen level. In record mode
// a changed level also sets recordModified, ClassWord and Priv (the caller
// stores the result into Priv as well) and shows the password again by the
// visibility rule of the new level; in demote mode the record is not touched.
// Esc returns `level` and changes nothing.
uint16_t AccessClassPicker(App& app, uint16_t level, int mode);

// Edits Password in place, at its field. A password the visibility rule hides is
// never shown: editing starts from an empty field, and Esc or an empty Enter
// keeps the old one. A change sets LPWChg to now and recordModified. Does
// nothing for a password stored encrypted (Bits 0x40).
void PasswordEditor(App& app);

}  // namespace tav
