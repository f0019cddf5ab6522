// tav /s run in-process from the command line: the letters reach the sort,
// the configured directions (any non-zero byte descending) are followed, the
// file is saved sorted, and the sort's exit codes are the process's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_entry.h"
#include "support/doubles.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

class BatchSortRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec.hostDir = dir.path() + "/";
    // Record 0 stays first; the others in no order of last or first name.
    for (const char* name : {"Sysop Zed", "Carl Miller", "Anne Baker", "Bob Cole", "Dora Adams"})
      spec.users.push_back(fixture::MakeUser(name));
    fixture::WriteInstallation(dir.path(), spec);
    fixture::WriteBytes(dir / "USER.IDX", "index");
    old = fixture::ReadBytes(dir / "USER.BBS");
  }
  int Run(const std::string& sortSwitch) {
    ProcessEnv env;
    env.args = {"/m" + (dir / "COR.PRM"), sortSwitch};
    env.getenv = [](const std::string&) { return std::nullopt; };
    TavIo io{out, clock, {}, [this](App&) {
               interactiveStarted = true;
               return 0;
             }};
    return RunTav(env, io);
  }
  // The first names of the file's records, in file order.
  std::vector<std::string> FirstNames() const {
    std::vector<std::string> names;
    for (const UserRecord& r : fixture::ReadUserFile(dir / "USER.BBS")) {
      const std::string name = r.Name().c_str();
      names.push_back(name.substr(0, name.find(' ')));
    }
    return names;
  }
  void SetDirections(uint8_t first, uint8_t second) {
    std::string cfg = fixture::BuildConfig(2, 0, true, false);
    cfg[1427] = char(first);
    cfg[1428] = char(second);
    fixture::WriteBytes(dir / "TAV.CFG", cfg);
  }

  fixture::TempDir dir;
  fixture::InstallSpec spec;
  std::string old;
  MemoryBatchConsole out;
  FakeClock clock;
  bool interactiveStarted = false;
};

TEST_F(BatchSortRunTest, SortsByTheSwitchLettersAndSavesWithTheBackup) {
  ASSERT_EQ(Run("/sL"), 0) << out.text;
  EXPECT_FALSE(interactiveStarted);
  EXPECT_EQ(FirstNames(), (std::vector<std::string>{"Sysop", "Dora", "Anne", "Bob", "Carl"}));
  EXPECT_EQ(fixture::ReadBytes(dir / "USER.BAK"), old);
  EXPECT_FALSE(std::filesystem::exists(dir / "USER.IDX"));
  EXPECT_NE(out.text.find("  Finished!\n"), std::string::npos);
  EXPECT_EQ(out.text.find("not in this build"), std::string::npos);

  // Lower-case letters and a first-name key work the same way.
  ASSERT_EQ(Run("/s1"), 0) << out.text;
  EXPECT_EQ(FirstNames(), (std::vector<std::string>{"Sysop", "Anne", "Bob", "Carl", "Dora"}));
}

// The direction bytes as the Configuration menu shows them: 0 ascending,
// every other value descending.
TEST_F(BatchSortRunTest, EveryNonZeroDirectionByteSortsDescending) {
  for (uint8_t byte : {uint8_t(1), uint8_t(2), uint8_t(255)}) {
    SCOPED_TRACE(int(byte));
    SetDirections(byte, 0);
    ASSERT_EQ(Run("/sL"), 0) << out.text;
    EXPECT_EQ(FirstNames(), (std::vector<std::string>{"Sysop", "Carl", "Bob", "Anne", "Dora"}));
  }
  SetDirections(0, 0);
  ASSERT_EQ(Run("/sL"), 0) << out.text;
  EXPECT_EQ(FirstNames(), (std::vector<std::string>{"Sysop", "Dora", "Anne", "Bob", "Carl"}));
}

TEST_F(BatchSortRunTest, ANodeOnLineEndsWithTwoAndTheFileUnchanged) {
  fixture::WriteBytes(dir / "ACTIVE1.BBS", "");
  EXPECT_EQ(Run("/sLC"), 2);
  EXPECT_NE(out.text.find("Active File Found!  Sort/Save Later...\a"), std::string::npos)
      << out.text;
  EXPECT_EQ(fixture::ReadBytes(dir / "USER.BBS"), old);
  EXPECT_FALSE(std::filesystem::exists(dir / "USER.BAK"));
  EXPECT_TRUE(std::filesystem::exists(dir / "USER.IDX"));
}

}  // namespace
}  // namespace tav
