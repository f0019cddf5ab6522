#pragma once
// What the maintenance engines hand back. Counts are 32-bit: user files of
// any size are handled whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/progress.h"

namespace tav::maint {

// The outcome common to every whole-file operation: it ran to its end, or it
// refused before changing anything (the reason says why, the detail names
// the file involved where there is one, as Progress::Refused was told).
struct RunOutcome {
  std::optional<Refusal> refused;  // set when the operation did not run
  std::string detail;              // the missing user file, the busy directory ...
  bool ran() const { return !refused; }
};

struct PurgeResult : RunOutcome {
  uint32_t purged = 0;                 // records moved to the purged-users file
  std::vector<uint16_t> clearedSlots;  // purged LastReadSlot values above 0 no kept record holds
  bool descriptionReplaced = false;    // the description file was compacted and replaced
  bool descriptionDeleted = false;     // no kept record pointed into it, so it went
};

struct SortResult : RunOutcome {
  std::vector<uint32_t> order;  // record numbers in view order; record 0 first
  int32_t recordLength = 0;     // L as counted for the build (0 when nothing was counted)
};

struct SaveSortedResult : RunOutcome {
  uint32_t written = 0;  // records in the new user file
};

struct RestoreResult : RunOutcome {
  uint32_t moved = 0;  // records appended to the user file
  uint32_t left = 0;   // records left in the purged-users file
  // kPurgedFileUnusable: the one line to show, worded as start-up words an
  // unusable user file.
  std::string message;
};

struct GlobalKeysResult : RunOutcome {
  uint32_t examined = 0;  // records read
  uint32_t changed = 0;   // records whose Keys were written back
};

}  // namespace tav::maint
