#pragma once
// What must hold of an installation's files after any stop of any operation.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reliability/crash_harness.h"
#include "reliability/installation.h"

namespace tav::crash {

// One record as found in a file: the 460-byte image and the bytes past it.
struct Found {
  std::string image, tail;
};
// The whole records of a user-file-shaped file at the stride its first
// record declares (none when it has no usable first record), and what is
// left past them.
std::vector<Found> RecordsOf(const std::string& bytes, std::string* rest = nullptr);
std::string NameOf(const Found& r);

struct CheckOptions {
  Operation op;
  bool duplicatesAllowed = false;  // inside the operation's named window
  // The description file is checked once the next start's repair has run:
  // a purge stopped between its two replaces leaves the new one beside it.
  bool descriptions = true;
};

// Every problem found, one line each (empty when all holds): records lost
// or changed beyond the fields the operation sets, a user file or
// purged-users file not whole, an ExtOffset pointing anywhere but at an
// entry of its owner, a record twice.
std::vector<std::string> Problems(const Files& original, const Files& now,
                                  const CheckOptions& options);

// The files as a user sees them: each record of the user file and the
// purged-users file with its ExtOffset replaced by the text it leads to,
// and which other files stand (the log, the backups and the index aside).
std::string Canonical(const Files& files);

// Names of temporaries: files the installation did not start with and an
// uninterrupted run does not leave.
std::vector<std::string> Temporaries(const Files& original, const Files& now);

}  // namespace tav::crash
