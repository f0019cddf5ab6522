#pragma once
// The sort dialog: the operator picks the primary key (and with Space a
// secondary one); the view order is then built and the record screen
// repainted on the new position.
#include <cstdint>

#include "maintenance/sort_order.h"
#include "screen/app.h"

namespace tav {

// The text shown when the primary keys do not fit the sort's bound.
inline constexpr const char* kSortRefusedText =
    "TAV(p) cannot sort your user base!  Aborting sort.";

// Runs the dialog and what follows it: Esc keeps the sort (and position) in
// force as it was; "No Sort  " switches the sort off and keeps the position
// number; a key builds the order and goes to position 0. A modified record
// is written first. `keyLimit` bounds the primary keys' characters.
void SortDialog(App& app, uint64_t keyLimit = maint::kSortKeyLimit);

}  // namespace tav
