#pragma once
// The purge settings screen: per access class, whether the purge applies to
// its users (Prg) and with which thresholds (#Days without a call, <Call
// calls at least). A box hanging from the menu bar under the Global
// pull-down.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/app.h"
#include "browser/command_result.h"
#include "maintenance/purge.h"

namespace tav {

// What the purge decides a user on, one entry a record of the user file:
// read once when the screen opens, so that every change of a setting is
// counted again from memory. The screen shows the count one line below its
// box (" N user(s) would be purged ").
struct CountEntry {
  int16_t status;
  uint16_t priv;
  uint16_t calls;
  int32_t days;  // whole days since the last call (DaysSince); INT32_MAX unknown
};

// The table of the user file at `userPath`, as of `today`. `stop` is asked
// between blocks (the screen: a key pressed); a scan it stops, or a file
// that cannot be read whole, leaves `complete` false (and no count shown).
std::vector<CountEntry> ReadCountTable(const std::string& userPath, const LocalTime& today,
                                       const std::function<bool()>& stop, bool& complete);

// How many users of the table the purge would purge with `classes`, by the
// purge's own decision (record 0 never).
int64_t CountPurged(const std::vector<CountEntry>& table,
                    const std::vector<maint::PurgeClass>& classes);

// Runs until Esc. Values are written into app.cfg as they are edited and
// stay there whatever happens next; configModified is set when leaving a
// class row whose values differ from when the row was entered. On closing the
// covered record screen is repainted and, when the settings are changed, the
// " Save Configuration? " prompt saves them on Y. Always ran.
CommandResult PurgeSettings(App& app);

}  // namespace tav
