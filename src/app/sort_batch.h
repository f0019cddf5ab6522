#pragma once
// The unattended sort (/s with one or two key letters): the sort order built
// from the user file and saved at once, reported on the batch console.
#include <cstdint>

#include "maintenance/sort_order.h"
#include "browser/app.h"

namespace tav {

// Builds the order of `primary` (and `secondary`, 0 for none) over the
// store's user file and saves the file in it. Returns the exit code: 0 when
// saved; 2 when the keys do not fit `keyLimit` or the save must refuse (user
// file missing, a node on line, another tav busy, the user file changed
// under the save), nothing written in each case; 1 when a termination signal
// stopped it before the replace. Other failures throw, for the global handler.
int RunSortBatch(App& app, int primary, int secondary,
                 uint64_t keyLimit = maint::kSortKeyLimit);

}  // namespace tav
