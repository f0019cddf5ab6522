#pragma once
// The journal of the two operations that append to a file the BBS shares
// before the replace that makes the append count: the purge (purged users
// go to the purged-users file before the user file without them replaces
// the old one) and the restore move (restored users go to the end of the
// user file before the purged-users file without them replaces the old
// one). A kill or a power loss between the two would leave those users in
// both files. The journal, a small file beside the user file (base + ".J$$"
// where the temporaries are), is flushed before the first of those appends
// with what the repair needs to put things right: the lengths of the
// files as they were, what the run wrote over, and the log it writes. The
// repair the next start makes (or the next whole-file operation, under its
// lock) then cuts the append back or completes the operation, and closes
// the run's lines in its log.
//
// Leftovers and the operation that leaves them:
//   .J$$  the journal of a purge or a restore move (it says which)
//   .U$$  a purge (with its journal) or a sorted save (without one)
//   .E$$  a purge
//   .P$$  a purge widening the purged-users file (with its journal) or a
//         restore move
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"

namespace tav::maint {

struct Journal {
  enum class Kind { kPurge, kRestore };
  Kind kind = Kind::kPurge;
  int64_t recordLength = 0;  // the user file's stride

  // A purge.
  std::string logPath;       // the run's log; empty: none
  int64_t logEnd = 0;        // the log's length before the run's first line
  std::string messageAreaFile, tagDirectory;
  bool prgExisted = false;   // the purged-users file stood before the run
  int64_t prgRecords = 0;    // its whole records then
  std::string prgTail;       // the bytes past them, which the appends write over

  // Both: the purged-users file's stride (a purge: before any widening).
  int64_t prgStride = 0;

  // A restore move.
  int64_t prgLength = 0;     // the purged-users file's length the move read
  bool anythingLeft = false; // .P$$ holds what stays (else the file goes)
  fs::FileId left;           // that .P$$
  int64_t userLength = 0;    // the user file's length before the append
  std::vector<uint16_t> slots;  // the fresh slots of the moved users, in order
  // A move too large for one append goes in chunks of `chunkRecords`
  // records (the last one shorter), one append each, in order, from
  // `userLength` on; 0: one append of them all. The repair tells the
  // chunks that landed by their content. Such a move keeps no list of
  // slots: `usedSlots` (by value) are those the user file held, from which
  // the `movedCount` users take theirs in order (FreshSlots).
  int64_t chunkRecords = 0;
  int64_t movedCount = 0;
  std::vector<bool> usedSlots;
};

// The journal's host path for the user file's base.
std::string JournalPath(std::string_view base);

// Writes the journal, durably: created fresh, flushed, and the directory
// flushed (which also makes the temporaries created before it stand).
void WriteJournal(std::string_view base, const Journal& j);

// The journal left by an interrupted run. nullopt when there is none, or
// when what stands there is not a whole journal of this account's; it is
// then removed, and `removed` says why: kForeign for something tav did not
// leave (JudgeLeftover), kBroken for a journal cut short (a run killed
// while writing it had changed nothing yet).
enum class JournalRemoved { kNot, kForeign, kBroken };
std::optional<Journal> TakeJournal(std::string_view base, JournalRemoved* removed = nullptr);

// Removes the journal once its run has come to an end. Not flushed: a
// journal that comes back after a power loss describes a run that was
// complete, and its repair changes nothing.
void RemoveJournal(std::string_view base);

// Where a repair says what it did.
struct RepairContext {
  // The configured log: what no journal names a log for is logged here
  // (empty: nowhere).
  std::string logPath;
  Clock* clock = nullptr;  // the stamps of its lines; nullptr: the system's
  // Each report without its leading "tav: " (the standard-error channel
  // adds it); nullptr: not said.
  std::function<void(const std::string&)> say;
};

// The reports of one repair: said as they happen, logged together at the end.
class RepairNotes {
 public:
  explicit RepairNotes(const RepairContext& ctx) : ctx_(ctx) {}
  // "<name> put in place, left by an interrupted <operation>."
  void PutInPlace(const std::string& name, const char* operation);
  // "<name> removed, left by an interrupted <operation>."
  void Removed(const std::string& name, const char* operation);
  // Something under a temporary's name tav did not leave, removed by its name.
  void Foreign(const std::string& name);
  // Removes the leftover at `path`, ours or what tav did not leave under its
  // name, and reports it (Removed or Foreign); nothing there says nothing.
  void RemoveLeftover(const std::string& path, const char* operation);
  bool anything() const { return !lines_.empty(); }
  bool foreign() const { return foreign_; }
  // Writes `closing` (a run's end or stop line, then its empty line), when
  // not empty, and the reports to `logPath`, or to the context's log when
  // that is empty, and flushes it. Throws LogFailure.
  void WriteLog(const std::string& logPath, const std::string& closing);

 private:
  void Report(std::string text);
  const RepairContext& ctx_;
  std::vector<std::string> lines_;  // each with its "tav: "
  bool foreign_ = false;
};

// Whether the log at `path` holds, after byte `from`, a line that closes a
// purge (its end line or its stop line): the repair does not write it twice.
bool LogClosesRunAfter(const std::string& path, int64_t from);

// For runs that only read and never repair (a preview, an export): the
// whole-file lock taken shared, so that no whole-file operation replaces
// the files while they are read and any number of such runs read at once.
// nullopt while a whole-file operation holds it (the caller refuses with
// BusyText).
std::optional<fs::WholeFileLock> TakeReadingLock(std::string_view userPath);

// What an interrupted run left that only the next run that writes repairs,
// one text each for standard error (without its "tav: "): "<name> left by
// an interrupted <operation>; the next start of tav repairs it." Looks
// only; nothing is removed or changed.
std::vector<std::string> PendingLeftovers(std::string_view base);

}  // namespace tav::maint
