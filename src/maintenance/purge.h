#pragma once
// The purge: one pass over the user file that moves deleted users and users
// below their class's thresholds to the purged-users file, compacts the
// description file, and replaces both files safely; then the purged users'
// last-read pointers and message-tag files go.
//
// Files, all formed from `base` (the user file's path without ".BBS"):
//   .BBS user file         .U$$ new user file      .BAK old user file
//   .EXT description file  .E$$ new description    .EXB old description file
//   .PRG purged users      .P$$ the purged-users file widened to the user
//                          file's record length    .IDX host index (deleted)
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/log.h"
#include "maintenance/progress.h"
#include "maintenance/results.h"
#include "platform/clock.h"
#include "startup/config_state.h"
#include "startup/host_params.h"
#include "startup/host_tables.h"
#include "userfile/user_record.h"

namespace tav {
struct UserStore;
}

namespace tav::maint {

// The purge settings of one access-class slot.
struct PurgeClass {
  uint16_t level = 0;  // the class's privilege level
  uint8_t flag = 0;    // purging on when above 0
  int32_t calls = 0;   // "<Call" threshold; 0 or below = not used
  int32_t days = 0;    // "#Days" threshold; 0 or below = not used
};

// The settings of slots 0 .. classCount - 1 (at most 49) as stored in the
// configuration record; slots beyond the current class table are stale and
// not taken.
std::vector<PurgeClass> PurgeClassesOf(const ConfigSettings& cfg, size_t classCount);

struct PurgeVerdict {
  bool purge = false;
  std::string reason;  // the log's and the list's reason text; empty when kept
};

// Whole calendar days from the date of `stamp` to `today`: kUnknownDays
// (older than any threshold) when the stamp holds no usable date (day 0,
// month 0 or 13-15), negative for a date in the future.
constexpr int64_t kUnknownDays = INT64_MAX;
int64_t DaysSince(uint32_t stamp, const LocalTime& today);

// Whether one record is purged, and why. `recordNumber` 0 is never purged:
// the first record carries the file's record length.
PurgeVerdict PurgeDecision(const UserRecord& rec, int64_t recordNumber,
                           const std::vector<PurgeClass>& classes, const LocalTime& today);

struct PurgeInput {
  std::string base;             // user file path without ".BBS" (host path)
  std::string systemPath;       // host system directory (ACTIVE*.BBS), with its separator
  std::string messageAreaFile;  // host message-area file (last-read files)
  std::string tagDirectory;     // message-tag directory, with its separator
  std::vector<PurgeClass> classes;
  LocalTime today;
  // Called once the files are in place (or nothing was purged), before the
  // end log line: the caller reports the result there.
  std::function<void(const PurgeResult&)> report;
};

// The input of a purge of the store's user file with the host's paths and the
// class settings of the configuration; `report` is left to the caller.
PurgeInput PurgeInputFor(const UserStore& store, const HostParams& host,
                         const ConfigSettings& cfg, const HostTables& tables,
                         const LocalTime& today);

// The maintenance log's path as configured (empty: no log).
std::string ConfiguredLogPath(const ConfigSettings& cfg);

// Runs the purge. Refusals (missing user file, active node, another tav
// busy, the user file changed under the pass, a termination signal before
// the first replace) come back in `refused` with every file as it was, and
// through progress.Refused. A file error throws Failure and a log error
// LogFailure; before the user file is replaced either leaves every file as
// it was (temporaries removed, the purged-users file cut back; one that was
// widened to the user file's record length stays widened). A failure after
// the user file's replace leaves the new description file for the next run
// (RepairInterruptedPurge) to put in place.
PurgeResult Purge(const PurgeInput& in, MaintenanceLog& log, Progress& progress);

// kRemovedForeign: what stood under the temporary's name was no plain file
// of this account (a link, a second name of another file) and was removed
// by its name; the caller reports it.
enum class RepairOutcome { kNothingToDo, kRepaired, kBusy, kNodeActive, kRemovedForeign };

// A new description file (.E$$) without a new user file (.U$$) is what a
// purge leaves when it stopped between replacing the user file and the
// description file: the new description file belongs to the user file now
// in place, so it is put in place (the old one kept as .EXB). Takes the
// whole-file lock and does nothing while a node is on line or another tav
// holds the lock.
RepairOutcome RepairInterruptedPurge(std::string_view base, std::string_view systemPath);

}  // namespace tav::maint
