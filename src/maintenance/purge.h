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
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/journal.h"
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

// The same decision on the fields it looks at, with the days since the
// last call already counted (DaysSince): whether the record is purged. For
// counting again and again from a table of those fields.
bool PurgesOnDays(int16_t status, uint16_t priv, uint16_t calls, int64_t daysSince,
                  int64_t recordNumber, const std::vector<PurgeClass>& classes);

struct PurgeInput {
  std::string base;             // user file path without ".BBS" (host path)
  std::string systemPath;       // host system directory (ACTIVE*.BBS), with its separator
  std::string messageAreaFile;  // host message-area file (last-read files)
  std::string tagDirectory;     // message-tag directory, with its separator
  std::vector<PurgeClass> classes;
  LocalTime today;
  // The wait for a user the BBS is appending while the user file is
  // replaced; no wait when null.
  Clock* clock = nullptr;
};

// The input of a purge of the store's user file with the host's paths and the
// class settings of the configuration; the clock is left to the caller.
PurgeInput PurgeInputFor(const UserStore& store, const HostParams& host,
                         const ConfigSettings& cfg, const HostTables& tables,
                         const LocalTime& today);

// The maintenance log's path as configured (empty: no log).
std::string ConfiguredLogPath(const ConfigSettings& cfg);

// Runs the purge. The user file must be there and no node on line (looked
// for in that order, before anything is opened; then
// progress.ChecksPassed). What an interrupted run left is repaired first
// (RepairUnderLock). Then, before it creates or changes a file, the run
// writes its journal (journal.h). Refusals (missing user file, active
// node, called off by the caller, another tav busy, the user file changed
// under the pass, a termination signal before the first replace) come back
// in `refused` and `detail` with every file as it was, and through
// progress.Refused. Once the files are in place (or nothing was purged)
// progress.Finished(kPurge, purged) is told, before the log's end line.
// A file error throws Failure and a log error LogFailure; before the user
// file is replaced either leaves every file as it was (temporaries
// removed, the purged-users file cut back; one that was widened to the
// user file's record length stays widened). A run that stops before its replace after
// its begin line ends its log lines with "Purge stopped, nobody was
// purged." (and tells progress.Stopped); its journal goes once its files
// are back. A failure after the user file's replace leaves the journal
// for the next start (RepairInterruptedPurge) to finish the run.
PurgeResult Purge(const PurgeInput& in, MaintenanceLog& log, Progress& progress);

// kRemovedForeign: what stood under a temporary's name was no plain file
// of this account (a link, a second name of another file) and was removed
// by its name; the repair's reports say which, and the caller says them.
enum class RepairOutcome { kNothingToDo, kRepaired, kBusy, kNodeActive, kRemovedForeign };

// Puts right what an interrupted purge, sorted save or restore move left
// (journal.h): with a purge's journal, a run stopped before its user file
// was replaced is undone (temporaries removed, the purged-users file cut
// back to where the run began) and one stopped after it is finished (the
// new description file put in place, the index, the purged users'
// last-read pointers and tag files removed); either way the run's lines
// in the log the journal names end with the stop line ("Purge stopped,
// nobody was purged.") or the end line counting the users the purged-users
// file gained. With a restore move's journal the move is completed when
// its append is whole, else undone. Without a journal a new description
// file alone is put in place (a purge stopped between its two replaces),
// and other temporaries go. Every leftover put in place or removed is
// reported through ctx.say and in the log ("tav: <name> put in place, left
// by an interrupted purge." and the like). Takes the whole-file lock and
// does nothing while a node is on line or another tav holds the lock.
// Throws Failure, and LogFailure once the files are put right (the journal
// then stays, so a later start writes the log's lines).
RepairOutcome RepairInterruptedPurge(std::string_view base, std::string_view systemPath,
                                     const RepairContext& ctx = {});

// The same for a whole-file operation that holds the lock and has looked
// for nodes on line: the first thing it does with the lock.
RepairOutcome RepairUnderLock(std::string_view base, const RepairContext& ctx = {});

}  // namespace tav::maint
