#pragma once
// SaVe As Sorted on the record screen: the sorted view made permanent by the
// sorted save, with its status box, its refusals in the message box and the
// record screen shown again on the same position.
#include "browser/app.h"
#include "browser/command_result.h"

namespace tav {

// The refusal shown while a node is on line, or when the user file changed
// under the save (the host was at work: the save waits for a quieter time).
inline constexpr const char* kSaveSortedLaterText = "Active File Found!  Sort/Save Later...";
// The refusal of an order built on another user file than the one now under
// its name (another run replaced it since the sort).
inline constexpr const char* kSortAgainText = "User file changed!  Sort again...";

// Writes the user file in the order of the sorted view (records the view
// gained after the sort follow in file order), keeps the old file as .BAK,
// deletes .IDX and switches the sort off: the same sequence now stands in
// file order. A node on line, a change to the user file under the save, or
// an order built on a file that another run has replaced since, leaves every
// file as it was and switches the sort off too (the browser is back in file
// order); a missing user file or another tav at work leaves the
// sort in force, so the operator can save again later. Each refusal shows
// its message box. Afterwards the record at the current position is read
// and the screen below the menu bar repainted (rows 6 down and what the
// status box covered). Ran when the file was saved, else declined.
CommandResult SaveSorted(App& app);

}  // namespace tav
