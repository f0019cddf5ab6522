#pragma once
// Clearing the last-read pointers of purged user slots in every message
// area the host's message-area file lists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/progress.h"

namespace tav::maint {

// Walks the message-area file and zeroes, in each area's last-read file,
// the entries of `slots` that lie wholly inside the file. A missing area
// file means no clean-up; an error in one area skips that area. Each
// last-read file is opened once and never created. Announces Phase::kLastRead
// and reports each existing last-read file reached. Only entries that are
// not zero already are written. Returns the number of last-read files
// changed.
// Entries are cleared through a shared mapping of the file where the system
// allows one (no system call per entry), else by positioned writes, one per
// run of adjacent entries; kPositioned forces the second way.
enum class LastReadWrites { kMapped, kPositioned };

// The last-read file of every area the message-area file lists, in the
// file's order: type 1 the area's directory + LASTREAD.BBS (entries of 2
// bytes), type 2 its base name + ".SQL" (entries of 4), upper-cased. Areas
// of other types or with unreadable entries are left out. Empty when there
// is no message-area file; one that is there but cannot be opened throws
// Failure(kOpen).
struct LastReadTarget {
  std::string path;
  int entrySize;
};
std::vector<LastReadTarget> LastReadFilesOf(std::string_view messageAreaFileHost);
uint32_t ClearLastReadPointers(std::string_view messageAreaFileHost,
                               const std::vector<uint16_t>& slots, Progress& progress,
                               LastReadWrites writes = LastReadWrites::kMapped);

}  // namespace tav::maint
