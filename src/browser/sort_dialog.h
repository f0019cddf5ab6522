#pragma once
// The sort dialog: the operator picks the primary key (and with Space a
// secondary one); the view order is then built and the record screen
// repainted on the new position.
#include <cstdint>

#include "maintenance/sort_order.h"
#include "browser/app.h"
#include "browser/command_result.h"

namespace tav {

// The text shown when the primary keys do not fit the sort's bound.
inline constexpr const char* kSortRefusedText =
    "TAV(p) cannot sort your user base!  Aborting sort.";

// Where the dialog was started, which decides what its close repaints.
enum class SortStart {
  kKey,         // the record screen's key: the whole record screen
  kGlobalMenu,  // the Global pull-down: the whole record screen, then the
                // menu bar as the menus left it (Global current); the
                // pull-down loop draws its pull-down again
};

// Runs the dialog and what follows it: Esc keeps the sort (and position) in
// force as it was; "No Sort  " switches the sort off and keeps the position
// number; a key builds the order and goes to position 0. A modified record
// is written first. `keyLimit` bounds the primary keys' characters. Always
// ran (Esc too: the caller repaints the values either way).
CommandResult SortDialog(App& app, SortStart from = SortStart::kKey,
                         uint64_t keyLimit = maint::kSortKeyLimit);

}  // namespace tav
