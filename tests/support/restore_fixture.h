#pragma once
// A bed for the restore move: a temporary directory holding the user file,
// the purged-users file and their companions, with the move's input naming
// them and a fake clock for the wait on a partial last record.
//
//   dir/USER.BBS, USER.PRG, USER.IDX ...   base = dir + "/USER"
//   dir/ACTIVE*.BBS                        the system path is dir + "/"
//
// Padding bytes past the 460-byte image are 0xB5 in the user file and 0xC6
// in the purged-users file, so a test sees which file a byte came from.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/restore_move.h"
#include "platform/clock.h"
#include "support/doubles.h"
#include "support/run_binary.h"
#include "userfile/user_record.h"

namespace tav::fixture {

constexpr uint8_t kUserPad = 0xB5;
constexpr uint8_t kPurgedPad = 0xC6;

// A user with the status and slot given; the other fields as MakeUser sets them.
UserRecord RestoreUser(std::string_view name, int16_t status, uint16_t slot = 0,
                       int recordLength = 460);

class RestoreBed {
 public:
  RestoreBed();
  TempDir dir;
  std::string base;
  FakeClock clock;
  maint::RestoreInput input;

  std::string Path(std::string_view name) const { return dir.path() + "/" + std::string(name); }
  void WriteUsers(const std::vector<UserRecord>& users, int recordLength = 460,
                  std::string_view trailing = "");
  void WritePurged(const std::vector<UserRecord>& users, int recordLength = 460,
                   std::string_view trailing = "");
  // Every file of the directory, name -> bytes.
  std::map<std::string, std::string> Files() const;
  maint::RestoreResult Run(maint::Progress& progress);
  maint::RestoreResult Run();
};

// The names (cut at the first NUL) of the records of a file at `stride`.
std::vector<std::string> NamesOf(const std::string& posixPath, int stride = 460);

}  // namespace tav::fixture
