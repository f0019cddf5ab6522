#pragma once
// Clearing the last-read pointers of purged user slots in every message
// area the host's message-area file lists.
#include <cstdint>
#include <string_view>
#include <vector>

#include "maintenance/progress.h"

namespace tav::maint {

// Walks the message-area file and zeroes, in each area's last-read file,
// the entries of `slots` that lie wholly inside the file. A missing area
// file means no clean-up; an error in one area skips that area. Each
// last-read file is opened once and never created. Announces Phase::kLastRead
// and reports each existing last-read file reached. Returns the number of
// last-read files changed.
uint32_t ClearLastReadPointers(std::string_view messageAreaFileHost,
                               const std::vector<uint16_t>& slots, Progress& progress);

}  // namespace tav::maint
