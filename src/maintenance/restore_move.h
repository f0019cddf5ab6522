#pragma once
// The move at the end of restore mode: every tagged record (Status 4) of the
// purged-users file goes back to the end of the user file with Status 0 and
// a fresh last-read slot; the other records stay in the purged-users file in
// their order.
//
// Files, all formed from `base` (the user file's path without ".BBS"):
//   .BBS user file (appended to)   .PRG purged-users file
//   .P$$ the records left, at the purged-users file's stride
//   .IDX host index (deleted after the move)
//
// The order keeps every record somewhere at every moment:
//   1. .P$$ written and flushed;
//   2. the journal (journal.h) written and flushed: the user file's length,
//      the purged-users file read, the moved users' fresh slots;
//   3. the moved records appended to the user file in one write, flushed
//      (above RestoreInput::appendLimit bytes: in chunks of whole records,
//      one write and flush each);
//   4. .P$$ renamed over .PRG (or .PRG deleted when nothing is left);
//   5. .IDX deleted, the journal removed.
// A stop between 3 and 4 leaves the moved records in the user file and
// still tagged in the purged-users file; the repair the next start makes
// (RepairInterruptedMove) completes the move when the append is whole and
// otherwise cuts off what of it reached the user file, so that after it
// every user stands once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/journal.h"
#include "maintenance/progress.h"
#include "maintenance/results.h"
#include "platform/clock.h"

namespace tav::maint {

// The LastReadSlot values that `count` records appended one after another
// get when each takes NextFreeSlot of the file as it stands then (with the
// records appended before it): `used` holds the slots of the file's records
// in any order, duplicates allowed; at least one. Computed in one walk over
// the 65,536 slot values instead of one sort per record.
std::vector<uint16_t> FreshSlotSequence(const std::vector<uint16_t>& used, size_t count);

// The same sequence handed out one slot at a time, from the slot values a
// file's records hold (`usedValues[v]` for value v; at least one), so that
// a move of any size needs no list of them.
class FreshSlots {
 public:
  explicit FreshSlots(const std::vector<bool>& usedValues);
  uint16_t Next();
  // A slot taken meanwhile by someone else (a user the BBS appended):
  // never handed out after this.
  void MarkUsed(uint16_t value);

 private:
  std::vector<bool> present_;  // by index value ^ 0x8000 (signed order)
  int lo_ = 65535, hi_ = 0, p_ = 0;
};

// What the purged-users file looks like to restore.
struct PurgedFileInfo {
  enum class Kind {
    kUsable,    // a first record with a usable length
    kMissing,   // no such file, empty, or shorter than one record
    kUnusable,  // its first record declares a length below 460 bytes
  };
  Kind kind = Kind::kMissing;
  std::string message;  // kUnusable: one line as start-up words it for a user file
  int64_t stride = 0;   // kUsable: the record length (RecLen20 x 20)
  int64_t records = 0;  // kUsable: whole records
};
PurgedFileInfo InspectPurgedFile(std::string_view purgedHostPath);

struct RestoreInput {
  std::string base;        // user file path without ".BBS" (host path)
  std::string systemPath;  // host system directory (ACTIVE*.BBS), with its separator
  // For the wait on a user file whose last record is still being written;
  // without one the move does not wait.
  Clock* clock = nullptr;
  // Called just before the moved records are appended; what it returns is
  // kept until the purged-users file has been replaced and the index
  // deleted. It is a guard that holds the termination signals, so that no
  // signal stops the move between its first and last change; when empty,
  // the move takes the platform's own (sig::HoldTermination).
  std::function<std::shared_ptr<void>()> holdSignals;
  // The most bytes of moved records one append writes (and the move holds
  // in memory); more go in chunks of whole records of at most this size.
  int64_t appendLimit = int64_t(8) << 20;
};

// How long the move waits for a partial last record of the user file to be
// completed (most likely the BBS appending a new user), and how often it looks.
constexpr int kWholeRecordWaitMs = 1000;
constexpr int kWholeRecordPollMs = 20;

// Runs the move. Refusals come back in `refused` and `detail` with every
// file as it was (and through progress.Refused):
//   kUserFileMissing     no user file
//   kNodeActive          ACTIVE*.BBS in the system directory (also looked for
//                        again just before the append)
//   kCalledOff           progress.ChecksPassed (told once the two above
//                        passed) returned false
//   kBusy                another tav holds the whole-file lock
//   kNoPurgedUsers       the purged-users file is missing, empty or shorter
//                        than one record
//   kPurgedFileUnusable  its first record declares an unusable length;
//                        `message` holds the line to show
//   kUserFileIncomplete  the user file's length stayed off the record grid
//                        for the whole wait
//   kTerminated          a termination signal arrived before the append
// With no tagged record nothing is written. A partial last record of the
// purged-users file is carried over unchanged after the records left (the
// file is deleted only when neither is left); `left` counts whole records.
// The moved records are gathered in memory for one append when they come
// to at most `appendLimit` bytes. A larger move appends them in chunks of
// whole records of at most that size, one write each (a record the BBS
// appends meanwhile lands between two chunks, never inside one), the
// journal written again before each; a stop between chunks leaves the
// journal, and the repair appends the rest and completes the move. The
// records left are written to .P$$ before the first chunk either way.
// File errors throw Failure (an
// unusable user file BadUserFile); before the append they leave every file
// as it was, and so does a failed append (what of it was written is cut
// off again; a chunked move leaves the journal, and the next start's repair
// completes the move); after it they leave the journal for the repair.
RestoreResult MoveTaggedUsers(const RestoreInput& in, Progress& progress);

// The repair of a move its journal describes, for a caller that holds the
// whole-file lock: a move whose append is whole at the end of the user
// file is completed (the records left put in place as the purged-users
// file, made again from it when .P$$ is not the one written), else what of
// the append reached the user file is cut off and .P$$ removed; then the
// journal goes. What it puts in place or removes is reported in `notes`
// and logged to the context's log.
void RepairInterruptedMove(std::string_view base, const Journal& j, RepairNotes& notes);

}  // namespace tav::maint
