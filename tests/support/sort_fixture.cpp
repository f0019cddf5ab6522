/*
 * Writes user files whose records have recognisable tails and names in reverse order, for checking
 * what a sort moves. WriteUsers and AppendUser return the file's full bytes, which a test can keep
 * as the expected content and cut up with RecordBytes. ReversedLastNames supplies records whose
 * slots tell where each one started.
 */
#include "support/sort_fixture.h"

#include <cstdio>

#include "support/user_fixture.h"

namespace tav::fixture {
namespace {

std::string Image(const UserRecord& u, int index, int recordLength) {
  std::string r(reinterpret_cast<const char*>(u.bytes.data()), u.bytes.size());
  // recordLength must be at least 460, as a negative difference would turn into a huge size. Tail
  // values repeat after 256 records.
  r.append(size_t(recordLength - UserRecord::kSize), char(index + 1));
  return r;
}

}  // namespace

SortBed::SortBed() : base(dir.path() + "/USER"), systemPath(dir.path() + "/") {}

std::string SortBed::WriteUsers(const std::vector<UserRecord>& users, int recordLength,
                                std::string_view trailing) {
  std::string bytes;
  for (size_t i = 0; i < users.size(); ++i) bytes += Image(users[i], int(i), recordLength);
  bytes += trailing;
  WriteBytes(Path("USER.BBS"), bytes);
  return bytes;
}

std::string SortBed::AppendUser(const UserRecord& user, int index, int recordLength) {
  // index only picks the tail byte; the record goes after whatever the file holds, including a
  // partial last record.
  std::string bytes = UserBytes() + Image(user, index, recordLength);
  WriteBytes(Path("USER.BBS"), bytes);
  return bytes;
}

std::vector<UserRecord> ReversedLastNames(int count, int recordLength) {
  std::vector<UserRecord> users;
  for (int i = 0; i < count; ++i) {
    char last[16];
    // Zero padding makes text order match number order: L00002 sorts before L00010, while L2 would
    // sort after L10.
    std::snprintf(last, sizeof last, "L%05d", count - 1 - i);
    users.push_back(MakeUser("User" + std::to_string(i) + " " + std::string(last), recordLength));
    users.back().SetLastReadSlot(uint16_t(i));
  }
  return users;
}

std::string RecordBytes(const std::string& file, int64_t i, int recordLength) {
  // At stride 480, record 2 is bytes 960 to 1439. A start past the end throws; a partial record
  // comes back short.
  return file.substr(size_t(i * recordLength), size_t(recordLength));
}

}  // namespace tav::fixture
