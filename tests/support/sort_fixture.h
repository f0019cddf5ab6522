#pragma once
// A bed for sorted saves and the key processing: a temporary directory with
// a user file whose records each carry their own bytes past the 460-byte
// image, so a copy of fewer than L bytes shows.
//
//   dir/USER.BBS, .IDX, .BAK ...   base = dir + "/USER"
//   dir/ACTIVE*.BBS                the system path is dir + "/"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_binary.h"
#include "userfile/user_record.h"

namespace tav::fixture {

class SortBed {
 public:
  SortBed();
  TempDir dir;
  std::string base;        // dir + "/USER"
  std::string systemPath;  // dir + "/"
  std::string Path(std::string_view name) const { return dir.path() + "/" + std::string(name); }

  // Writes USER.BBS: the records at stride L, bytes 460..L-1 of record i all
  // i + 1, then `trailing`. Returns the file's bytes.
  std::string WriteUsers(const std::vector<UserRecord>& users, int recordLength = 460,
                         std::string_view trailing = "");
  // Appends one record (with its own tail bytes) the way a second writer
  // would; returns the file's bytes afterwards.
  std::string AppendUser(const UserRecord& user, int index, int recordLength = 460);
  std::string UserBytes() const { return dir.Read("USER.BBS"); }
};

// Users "User0 L00004", "User1 L00003", ... (slot i for record i): last
// names in reverse of the file order, so a last-name sort reverses records
// 1 .. count - 1.
std::vector<UserRecord> ReversedLastNames(int count, int recordLength = 460);

// Record i (L bytes) of a file's bytes.
std::string RecordBytes(const std::string& file, int64_t i, int recordLength = 460);

}  // namespace tav::fixture
