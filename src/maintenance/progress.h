#pragma once
// How a maintenance engine tells its caller what it is doing. Engines never
// touch a console or a keyboard: the interactive caller turns these events
// into status boxes and spinners, the batch caller into console lines. No
// engine is stopped by a key; the only outside stop is a termination signal,
// which an engine checks for itself where stopping is still safe.
#include <cstdint>
#include <string>
#include <string_view>

namespace tav::maint {

// The phases of the whole-file operations, in the order a run may show them.
enum class Phase {
  kPurge,         // the pass over the user file that purges records
  kLastRead,      // clearing purged slots in the last-read files
  kTagFiles,      // deleting purged users' message-tag files
  kSort,          // building a sort order
  kSaveSorted,    // writing the user file in a sort order
  kRestoreMove,   // moving tagged records back from the purged-users file
  kGlobalKeys,    // applying the global key settings to every record
};

// Why an operation did not run (or was abandoned before it changed a file).
enum class Refusal {
  kUserFileMissing,   // the user file does not exist
  kNodeActive,        // a node of the BBS is on line (ACTIVE*.BBS)
  kBusy,              // another tav holds the whole-file lock
  kUserFileChanged,   // the user file changed under the pass
  kTooManyKeys,       // the sort keys do not fit the sort's bound
  kTerminated,        // a termination signal arrived before the first replace
  kNoPurgedUsers,     // the purged-users file is missing, empty or shorter than one record
  kPurgedFileUnusable,  // the purged-users file's first record declares an unusable length
  kUserFileIncomplete,  // the user file's last record stayed partial (the BBS writing it)
  kCalledOff,         // the caller called the run off when its checks had passed
};

class Progress {
 public:
  virtual ~Progress() = default;
  // A phase starts. Every phase of a run is announced before its first step.
  virtual void PhaseBegins(Phase) {}
  // Record `index` (0-based, in the order the pass visits them) is handled.
  virtual void RecordStep(Phase, uint32_t /*index*/) {}
  // A record was purged. `name` is the user's name cut at its first NUL and
  // padded to 36 characters; `reason` the purge's reason text.
  virtual void RecordPurged(std::string_view /*name*/, std::string_view /*reason*/) {}
  // The `nth` (0-based) last-read file that exists was reached.
  virtual void LastReadFileReached(uint32_t /*nth*/) {}
  // The checks a whole-file run makes before it takes the lock have passed:
  // the user file is there and no node is on line (the purge, the sorted
  // save and the restore move look for both first, in that order). Nothing
  // is opened yet. The caller does here what must come before the run (an
  // edit written back, a status box shown, its own view of the file looked
  // at once more) and may still call the run off by returning false: the
  // run then ends refused with kCalledOff, every file as it was.
  virtual bool ChecksPassed() { return true; }
  // The operation refused or was abandoned; `detail` names the file involved
  // where there is one (the missing user file, the busy directory). Told
  // when it happens, in order with the run's other events (before a
  // purge's Stopped), for a display that shows lines as they come; the
  // result carries the same refusal and detail (RunOutcome) for a caller
  // that shows it once the run is over.
  virtual void Refused(Refusal, std::string_view /*detail*/) {}
  // A purge stopped before its replace after its begin line was logged:
  // the log's lines of the run end with "Purge stopped, nobody was purged."
  virtual void Stopped() {}
  // The BBS appended `bytes` bytes to the user file (`name`, its path) while
  // it was replaced that made no whole record within the wait: they stay in
  // the old file (the backup) alone. `text` is the report's line
  // (NotCarriedText); the engine has written it to the log already.
  virtual void AppendNotCarried(std::string_view /*name*/, int64_t /*bytes*/,
                                std::string_view /*text*/) {}
  // The old user file was looked at once more after the replace (its last
  // look): `changed` records the BBS wrote to it after the pass had their
  // changes written into the new files, `appended` whole records it
  // appended went to the end of the new user file.
  virtual void LateWritesCarried(int64_t /*changed*/, int64_t /*appended*/) {}
  // Every file of the run is in place: `count` records were purged (the
  // purge), written (the sorted save), moved (the restore move) or changed
  // (the global key processing). The purge tells it before its log's end
  // line, so what a caller shows here (a report it waits on) stands before
  // that line is written; the others just before they return.
  virtual void Finished(Phase, uint32_t /*count*/) {}
  // True when a termination signal (SIGTERM, SIGINT, SIGHUP) is pending.
  // Engines ask between records while abandoning is still safe.
  virtual bool TerminationPending() const;
};

// What every caller says when another tav holds the whole-file lock on the
// user file at `path`.
inline std::string BusyText(std::string_view path) {
  return "  TAV is busy with " + std::string(path) + ".  Try later...";
}

// A Progress that shows nothing (tests, and callers that need no display).
class SilentProgress : public Progress {};

}  // namespace tav::maint
