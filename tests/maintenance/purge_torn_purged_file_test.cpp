// A purged-users file that ends in a torn record: the purge writes the
// purged records over it, and the file afterwards is whole at its stride
// with no byte of the torn record left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/purge.h"
#include "support/purge_fixture.h"
#include "support/user_fixture.h"

namespace tav::maint {
namespace {

using fixture::PurgeUser;

std::string Image(const UserRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

struct TornCase {
  const char* what;
  std::string purged;       // the purged-users file before the run
  size_t wholeBefore;       // its whole records (at 460) the purge keeps
};

TEST(PurgeOverTornPurgedUsersFile, LeavesTheFileWholeAtItsStride) {
  const std::string old = Image(PurgeUser("OLD ONE", 9, 10, 1));
  std::string declaresMore = old;
  declaresMore[161] = char(129);  // 2580 bytes: not one whole record in the file
  const std::vector<TornCase> cases = {
      {"a record declaring more than the file holds, longer than one user record",
       declaresMore + std::string(50, 'x'), 0},
      {"a partial record shorter than one user record", old.substr(0, 300), 0},
      {"a whole record and a partial one", old + old.substr(0, 200), 1},
  };
  for (const TornCase& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::PurgeBed bed;
    bed.WriteUsers({PurgeUser("SYSOP", 1, 100), PurgeUser("GONE", 2, 10, 1)});
    fixture::WriteBytes(bed.base + ".PRG", c.purged);
    const PurgeResult r = bed.Run();
    ASSERT_TRUE(r.ran());
    ASSERT_EQ(r.purged, 1u);
    const std::string prg = fixture::ReadBytes(bed.base + ".PRG");
    ASSERT_EQ(prg.size(), (c.wholeBefore + 1) * 460);
    EXPECT_EQ(prg.substr(0, c.wholeBefore * 460), c.purged.substr(0, c.wholeBefore * 460));
    EXPECT_EQ(std::string(prg.data() + c.wholeBefore * 460), "GONE");
  }
}

}  // namespace
}  // namespace tav::maint
