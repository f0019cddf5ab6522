#pragma once
// The expiration editor on row 10 of the record screen (record key X).
#include "browser/app.h"

namespace tav {

// Walks through how the access expires (none, date, minutes), when, and what
// happens then; changes ExpireFlags/ExpireDate/ExpireMinutes/ExpireClass and
// sets recordModified when any of them changed. Ends with the summary on row 10.
void ExpirationEditor(App& app);

// The action choice on row 10: 0 none (also Esc), 1 demote, 2 hang up.
int ExpiryActionSelector(App& app);

}  // namespace tav
