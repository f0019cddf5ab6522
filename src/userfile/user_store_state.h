#pragma once
// The state of the user file store: which file is in view, the current record
// and the view mappings (sorted view, restore mode).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "userfile/user_record.h"

namespace tav {

struct UserStore {
  std::string base;      // user file path without ".BBS" (host path, CP437)
  std::string userPath;  // base + ".BBS", base + ".PRG" in restore mode, or the last-caller file
  int32_t recordLength = 460;  // L, from RecLen20 of the first record
  int32_t currentRecord = 0;
  int32_t highestRecord = -1;
  bool recordModified = false;
  bool restoreMode = false;
  int32_t tagCount = 0;
  // Each exactly 55 columns: LoadDescription and the description editor pad
  // them.
  std::array<std::string, 3> descLines{std::string(55, ' '), std::string(55, ' '),
                                       std::string(55, ' ')};
  UserRecord rec;         // the current record
  // The current record as it was read (or last written): a write-back puts
  // only what differs between it and rec onto the record as it is on disk
  // then, so what the BBS changed meanwhile survives.
  UserRecord recAsRead;
  std::string bitsText;   // FlagsToText(Bits, "Y", "N")
  std::string bits2Text;  // FlagsToText(Bits2, "Y", "N")
  // Sorted view: while sortPrimary > 0, view position p shows the record whose
  // physical number is sortOrder[p]. RefreshCount keeps it holding every
  // record of the file: records it lacks are added at its end in file order,
  // records past the end of the file are dropped.
  int sortPrimary = 0, sortSecondary = 0;
  std::vector<int32_t> sortOrder;
  // Which file the session holds: device and inode of userPath as last read
  // or written (unset until the first read). Another run may replace the
  // file under its name at any moment (a purge, a sorted save): positions
  // then name other users, so a write-back looks for its user by the
  // LastReadSlot and Name of recAsRead, and the view follows the new file,
  // without the sorted view. So while a sorted view is in force, its order
  // was built on this file.
  std::optional<fs::FileId> fileId;
  // The description file that took the entry the current record's changed
  // ExtOffset points at, while that change is not yet written back. A purge
  // in between compacts the description file without the entry (no record
  // on disk points at it yet): the write-back then appends it anew.
  std::optional<fs::FileId> entryFileId;
  // How long an append to the description file waits for a whole-file
  // operation (which holds the lock) to end.
  int lockWaitMs = 30000;
};

}  // namespace tav
