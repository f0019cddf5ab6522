#pragma once
// In-place input of the date or the time part of a stamp.
#include <cstdint>
#include <string>

#include "browser/app.h"

namespace tav {

// Edits the date part (mode 'D') or the time part (mode 'T') of `stamp` with
// the field line editor at (row, col), width 6, in the given colours, and
// returns the new stamp. `exitKey` is in/out: "C" on entry takes the time part
// from the current time of day (and is cleared); on return it holds the key
// that ended editing. A changed date gives the new date with the time as
// shown (none without a date before); a changed time (or the time of day
// taken with "C") keeps the stored date bits. Esc, or Enter on a text left
// as it was, gives the stamp back as stored. Enter in mode 'T' limits an
// edited hour to 23 and minutes and seconds to 59.
uint32_t EditStamp(App& app, uint32_t stamp, int row, int col, int fg, int bg, char mode,
                   std::string& exitKey);

}  // namespace tav
