#include "maintenance/preflight.h"

#include <optional>

#include "maintenance/last_read.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/identity.h"

namespace tav::maint {

void PreflightPurgeWrites(const PurgeInput& in) {
  // A last-read file that stands but may not be written would be passed
  // over after the replace, its purged slots left for the next users.
  for (const LastReadTarget& f : LastReadFilesOf(in.messageAreaFile))
    fs::OpenExisting(f.path, fs::Mode::kReadWrite);
  if (in.tagDirectory.empty()) return;
  const std::optional<bool> tags = ident::MayChangeEntriesOf(in.tagDirectory);
  if (tags && !*tags)
    Throw(Fail::kDelete, "cannot delete message-tag files in " + in.tagDirectory +
                             ": the directory may not be listed and written by this account");
}

}  // namespace tav::maint
