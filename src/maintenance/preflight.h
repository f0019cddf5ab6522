#pragma once
// What a purge writes after it has replaced the user file, checked before
// it does: a run must not stop half-way because the account it runs as may
// not write a message area's last-read file or the tag directory, leaving
// the new user file without its clean-up.
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/purge.h"

namespace tav::maint {

// Opens, without creating them, the message-area file and every existing
// last-read file it names for writing, and checks that the tag directory
// (when there is one) may be listed and its files deleted. Throws what the
// failing step would throw later: Failure(kOpen) for a file that cannot be
// opened, Failure(kDelete) for a tag directory whose files cannot be
// deleted. Writes nothing.
// The log needs no look here: the run's first line opens it, before the
// first replace, and every later line goes through that descriptor.
void PreflightPurgeWrites(const PurgeInput& in);

}  // namespace tav::maint
