#include "platform/fault_injection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/durable.h"
#include "platform/errors.h"
#include "support/fault_child.h"
#include "support/run_binary.h"

namespace tav {
namespace {

using fixture::RunArmedChild;
using fixture::TempDir;

#ifndef TAV_FAULT_INJECTION
TEST(FaultInjection, NotInThisBuild) { GTEST_SKIP() << "built without TAV_FAULT_INJECTION"; }
#else

// Writes through std::ofstream and not through fs, so setting up a file is not a counted
// operation: a fault armed at 1 still hits the call under test.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class FaultInjection : public ::testing::Test {
 protected:
  void TearDown() override { fault::Disarm(); }
  TempDir dir_;
};

// Five visible operations, one of each kind the file layer guards.
void FiveOperations(const TempDir& dir) {
  // Opening and closing take no number: the first WriteAt is operation 1 and the Append is 5.
  fs::File f(dir / "A", fs::Mode::kReadWrite);
  f.WriteAt(0, "1", 1);  // 1
  f.WriteAt(1, "2", 1);  // 2
  f.Close();
  fs::Rename(dir / "A", dir / "B");  // 3
  fs::Delete(dir / "Z");             // 4
  fs::File log(dir / "L", fs::Mode::kAppend);
  log.Append("x", 1);  // 5
}

TEST_F(FaultInjection, AKillAtOperationNLeavesExactlyTheOperationsBeforeIt) {
  struct State {
    std::string a, b;
    bool z;
    std::string l;
  };
  // Row i is the state after i finished operations. An empty string stands both for a missing file
  // and for one without bytes.
  const State after[] = {
      {"", "", true, ""},      // nothing done
      {"1", "", true, ""},     // first write
      {"12", "", true, ""},    // second write
      {"", "12", true, ""},    // renamed
      {"", "12", false, ""},   // deleted
      {"", "12", false, "x"},  // appended
  };
  for (uint64_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE("kill at operation " + std::to_string(n));
    TempDir dir;
    Put(dir / "Z", "z");
    const int code = RunArmedChild(n, fault::Action::kKill, [&] { FiveOperations(dir); });
    // 137 is 128 plus 9, the number of SIGKILL. At n = 6 the five operations are over before the
    // kill is due, so the child ends normally with 0.
    EXPECT_EQ(code, n <= 5 ? 137 : 0);
    // A kill at n stops before operation n runs: n = 3 leaves both writes but no rename, which is
    // row 2.
    const State& want = after[n - 1];
    EXPECT_EQ(dir.Read("A"), want.a);
    EXPECT_EQ(dir.Read("B"), want.b);
    EXPECT_EQ(dir.Has("Z"), want.z);
    EXPECT_EQ(dir.Read("L"), want.l);
  }
}

TEST_F(FaultInjection, InjectedErrorsReachTheCallerAsTheSystemsWould) {
  struct Case {
    const char* name;
    fault::Action action;
    uint64_t at;
    std::function<void(const TempDir&)> run;
    Fail code;
    const char* text;
  };
  const Case cases[] = {
      {"full disk on a write", fault::Action::kDiskFull, 1,
       [](const TempDir& d) { fs::File(d / "A", fs::Mode::kReadWrite).WriteAt(0, "x", 1); },
       Fail::kWrite, "No space left on device"},
      {"full disk on an append", fault::Action::kDiskFull, 1,
       [](const TempDir& d) { fs::File(d / "A", fs::Mode::kAppend).Append("x", 1); }, Fail::kWrite,
       "No space left on device"},
      {"flush error after writes", fault::Action::kFlushError, 1,
       [](const TempDir& d) {
         fs::File f(d / "A", fs::Mode::kReadWrite);
         f.WriteAt(0, "x", 1);
         f.Sync();
       },
       Fail::kWrite, "Input/output error"},
      {"full disk on a rename", fault::Action::kDiskFull, 1,
       [](const TempDir& d) {
         Put(d / "A", "a");
         fs::Rename(d / "A", d / "B");
       },
       Fail::kRename, "No space left on device"},
      {"full disk on a truncate", fault::Action::kDiskFull, 1,
       [](const TempDir& d) {
         Put(d / "A", "abc");
         fs::TruncateTo(d / "A", 1);
       },
       Fail::kWrite, "No space left on device"},
      {"flush error on a directory", fault::Action::kFlushError, 1,
       [](const TempDir& d) { fs::SyncDirectoryOf(d / "A"); }, Fail::kWrite, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fault::Arm(c.at, c.action);
    try {
      c.run(dir);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(e.kind(), c.code);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    // Comes before dir is destroyed and before the next case arms its own fault.
    fault::Disarm();
  }
}

// A partial write puts its first k bytes on disk for real and then fails
// as a full disk does; the caller learns where and how many.
TEST_F(FaultInjection, APartialWriteLeavesItsFirstBytesAndSaysHowMany) {
  struct Case {
    const char* name;
    uint64_t k;
    bool append;
    std::string file;  // after the write of "ABCDEFGHIJ" behind "0123"
    size_t written;
  };
  const Case cases[] = {
      {"three bytes of a write", 3, false, "0123ABC", 3},
      {"half of a write", fault::kHalf, false, "0123ABCDE", 5},
      {"never the whole write", 99, false, "0123ABCDEFGHI", 9},
      {"three bytes of an append", 3, true, "0123ABC", 3},
      {"half of an append", fault::kHalf, true, "0123ABCDE", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Put(dir / "A", "0123");
    fs::File f(dir / "A", c.append ? fs::Mode::kAppend : fs::Mode::kReadWrite);
    fault::Arm(1, fault::Action::kPartialWrite, c.k);
    try {
      if (c.append)
        f.Append("ABCDEFGHIJ", 10);
      else
        f.WriteAt(4, "ABCDEFGHIJ", 10);
      ADD_FAILURE() << "no failure";
    } catch (const fs::ShortWrite& w) {
      EXPECT_EQ(w.kind(), Fail::kWrite);
      EXPECT_EQ(w.offset(), 4);
      EXPECT_EQ(w.written(), c.written);
      EXPECT_NE(std::string(w.what()).find("No space left on device"), std::string::npos);
    }
    fault::Disarm();
    EXPECT_EQ(dir.Read("A"), c.file);
  }
  // A write of one byte lets none through: the plain failure. So does an
  // operation that writes no bytes.
  Put(dir_ / "B", "b");
  fault::Arm(1, fault::Action::kPartialWrite);
  try {
    fs::File(dir_ / "B", fs::Mode::kAppend).Append("x", 1);
    ADD_FAILURE() << "no failure";
  } catch (const fs::ShortWrite&) {
    ADD_FAILURE() << "a short write of nothing";
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), Fail::kWrite);
  }
  fault::Arm(1, fault::Action::kPartialWrite);
  EXPECT_THROW(fs::Rename(dir_ / "B", dir_ / "C"), Failure);
  fault::Disarm();
  EXPECT_EQ(dir_.Read("B"), "b");
  // The copy a backup falls back to without hard links.
  Put(dir_ / "USER.BBS", "old user file");
  Put(dir_ / "USER.U$$", "new");
  fault::Arm(1, fault::Action::kNoHardLinks);
  fault::Arm(3, fault::Action::kPartialWrite);  // the link, the copy's create, its write
  try {
    fs::ReplaceWithBackup(dir_ / "USER.BBS", dir_ / "USER.U$$", dir_ / "USER.BAK");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
  fault::Disarm();
  EXPECT_EQ(dir_.Read("USER.BBS"), "old user file");
  EXPECT_FALSE(dir_.Has("USER.BAK"));
  EXPECT_FALSE(dir_.Has(".USER.BAK.tav-new"));
}

TEST_F(FaultInjection, WithoutHardLinksTheBackupIsAFlushedCopy) {
  Put(dir_ / "USER.BBS", "old");
  Put(dir_ / "USER.BAK", "older");
  Put(dir_ / "USER.U$$", "new");
  struct stat before {};
  ASSERT_EQ(::stat((dir_ / "USER.BBS").c_str(), &before), 0);
  fault::Arm(1, fault::Action::kNoHardLinks);
  fs::ReplaceWithBackup(dir_ / "USER.BBS", dir_ / "USER.U$$", dir_ / "USER.BAK");
  EXPECT_EQ(dir_.Read("USER.BBS"), "new");
  EXPECT_EQ(dir_.Read("USER.BAK"), "old");
  struct stat bak {};
  ASSERT_EQ(::stat((dir_ / "USER.BAK").c_str(), &bak), 0);
  EXPECT_NE(bak.st_ino, before.st_ino);  // a copy, not a second name
  // A hard link would share the mode with the old file; a copy is a new file and has to be given
  // it.
  EXPECT_EQ(bak.st_mode & 07777, before.st_mode & 07777);
  EXPECT_FALSE(dir_.Has("USER.U$$"));
  EXPECT_FALSE(dir_.Has(".USER.BAK.tav-new"));
}

TEST_F(FaultInjection, AReplaceKilledAtAnyStepLeavesACompleteUserFile) {
  for (bool links : {true, false}) {
    // Tries n = 1, 2, 3 and so on until a child gets through the whole replace, so the test needs
    // no fixed number of steps.
    uint64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE(std::string(links ? "links" : "copy") + ", kill at operation " +
                   std::to_string(n));
      TempDir dir;
      Put(dir / "USER.BBS", "old");
      Put(dir / "USER.BAK", "older");
      Put(dir / "USER.U$$", "new");
      const int code = RunArmedChild(n, fault::Action::kKill, [&] {
        if (!links) {
          fault::Arm(1, fault::Action::kNoHardLinks);
          fault::Arm(n, fault::Action::kKill);
        }
        fs::ReplaceWithBackup(dir / "USER.BBS", dir / "USER.U$$", dir / "USER.BAK");
      });
      const std::string user = dir.Read("USER.BBS"), bak = dir.Read("USER.BAK");
      ASSERT_TRUE(user == "old" || user == "new") << user;
      // The new file may only be in place once the old one is the backup; until then the temp must
      // still be whole, so the replace can be repeated.
      if (user == "new") {
        EXPECT_EQ(bak, "old");
      } else {
        EXPECT_TRUE(bak == "older" || bak == "old") << bak;
        EXPECT_EQ(dir.Read("USER.U$$"), "new");
      }
      if (code == 0) break;
      ASSERT_EQ(code, 137) << "code";
      ASSERT_LT(n, 50u);
    }
    // n is now the first number the replace did not reach, so n - 1 operations ran: at least four.
    EXPECT_GE(n, 5u);  // link or copy, flush, rename, flush, rename, flush
  }
}

TEST_F(FaultInjection, CountsOperationsAndArmsFromTheEnvironment) {
  Put(dir_ / "Z", "z");
  fault::Disarm();
  FiveOperations(dir_);
  EXPECT_EQ(fault::Count(), 5u);

  ::setenv("TAV_FAULT_AT", "2", 1);
  ::setenv("TAV_FAULT_ACTION", "full", 1);
  fault::ArmFromEnvironment();
  ::unsetenv("TAV_FAULT_AT");
  ::unsetenv("TAV_FAULT_ACTION");
  fs::File f(dir_ / "C", fs::Mode::kReadWrite);
  f.WriteAt(0, "1", 1);
  EXPECT_THROW(f.WriteAt(1, "2", 1), Failure);
  EXPECT_EQ(fault::Count(), 2u);

  // A partial write of K bytes, or of half without a count.
  for (const char* action : {"partial:2", "partial", "nolink,partial:2"}) {
    SCOPED_TRACE(action);
    ::setenv("TAV_FAULT_AT", "1", 1);
    ::setenv("TAV_FAULT_ACTION", action, 1);
    fault::ArmFromEnvironment();
    ::unsetenv("TAV_FAULT_AT");
    ::unsetenv("TAV_FAULT_ACTION");
    fs::File g(dir_ / "D", fs::Mode::kReadWrite);
    try {
      g.WriteAt(0, "abcdefgh", 8);
      ADD_FAILURE() << "no failure";
    } catch (const fs::ShortWrite& w) {
      EXPECT_EQ(w.written(), std::string(action).ends_with(":2") ? 2u : 4u);
    }
    fault::Disarm();
  }
}

#endif

}  // namespace
}  // namespace tav
