// The crash harness itself: what a kill, a power loss and an injected error
// leave must be what the models say.
#include <gtest/gtest.h>

#include <string>

#include "maintenance/progress.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "reliability/crash_harness.h"
#include "reliability/installation.h"
#include "support/run_binary.h"

namespace tav::crash {
namespace {

#ifdef TAV_FAULT_INJECTION

// Six durable operations with a known outcome after each.
int SixOperations(const std::string& dir) {
  fs::File a(dir + "/A", fs::Mode::kWrite);
  a.WriteAt(0, "one", 3);              // 1
  a.Sync();                            // 2
  fs::Rename(dir + "/A", dir + "/B");  // 3
  fs::SyncDirectoryOf(dir + "/B");     // 4
  fs::File c(dir + "/C", fs::Mode::kWrite);
  c.WriteAt(0, "two", 3);              // 5
  fs::Rename(dir + "/C", dir + "/B");  // 6
  return 0;
}

TEST(CrashHarness, AKillAtNLeavesExactlyTheOperationsBeforeItDone) {
  // The files when the kill comes at operation n (n = 1 .. 6); a file stands
  // from its open on.
  const Files after[] = {
      {{"A", ""}},
      {{"A", "one"}},
      {{"A", "one"}},
      {{"B", "one"}},
      {{"B", "one"}, {"C", ""}},
      {{"B", "one"}, {"C", "two"}},
  };
  for (uint64_t n = 1; n <= 6; ++n) {
    fixture::TempDir dir;
    const std::string d = dir.path();
    const ChildRun run = RunInChild(d, {n, fault::Action::kKill}, [&] { return SixOperations(d); });
    EXPECT_EQ(run.code, 137) << n;
    EXPECT_EQ(run.ops.size(), n) << n;
    EXPECT_EQ(ReadFiles(d), after[n - 1]) << "kill at " << n;
  }
}

TEST(CrashHarness, APowerLossDropsUnflushedWritesAndUndoesUnflushedRenames) {
  fixture::TempDir dir;
  const std::string d = dir.path();
  const ChildRun run = RunInChild(d, {}, [&] { return SixOperations(d); });
  ASSERT_EQ(run.code, 0);
  ASSERT_EQ(run.ops.size(), 6u);
  EXPECT_TRUE(run.ops[1].fileFlush);
  EXPECT_TRUE(run.ops[3].dirFlush);
  // From the directory flush on: C created, then renamed over B. C's write
  // was never flushed; the first rename was flushed to the directory.
  const std::vector<Files> states = PowerLossStates(run, d, 0);
  const std::vector<Files> expected = {
      {{"B", ""}},                // the rename stands, the write it carried not
      {{"B", "one"}, {"C", ""}},  // the rename undone
      {{"B", "one"}},             // the creation undone as well
  };
  EXPECT_EQ(states, expected);
  // Killed before the flush of A: nothing of "one" survives.
  fixture::TempDir early;
  const std::string e = early.path();
  const ChildRun cut = RunInChild(e, {2, fault::Action::kKill}, [&] { return SixOperations(e); });
  ASSERT_EQ(cut.code, 137);
  const std::vector<Files> cutStates = PowerLossStates(cut, e, 2);
  ASSERT_FALSE(cutStates.empty());
  EXPECT_EQ(cutStates.front(), (Files{{"A", ""}}));
}

TEST(CrashHarness, InjectedErrorsReachTheEngineAsTheSystemsOwn) {
  struct Case {
    const char* what;
    fault::Action action;
    const char* text;  // the system's own words in the failure
  };
  const Case cases[] = {
      {"full disk", fault::Action::kDiskFull, "No space left on device"},
      {"flush error", fault::Action::kFlushError, "Input/output error"},
  };
  for (const Case& c : cases) {
    fixture::TempDir dir;
    Build(dir.path(), Layouts()[0]);
    const Files before = ReadFiles(dir.path());
    // The first operation on the new user file is a write; a flush error
    // armed there hits the flush after it.
    const ChildRun clean = RunInChild(
        dir.path(), {}, [&] { return RunOperation(Operation::kSortedSave, dir.path()); });
    PutFiles(dir.path(), before);
    uint64_t at = 0;
    for (const OpRecord& r : clean.ops)
      if (!at && r.op == fault::Op::kWrite && r.path == "USER.U$$") at = r.seq;
    ASSERT_GT(at, 0u);
    fault::Arm(at, c.action);
    try {
      RunOperation(Operation::kSortedSave, dir.path());
      ADD_FAILURE() << c.what << ": ran";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), Fail::kWrite) << c.what;
      EXPECT_NE(std::string(f.what()).find(c.text), std::string::npos)
          << c.what << ": " << f.what();
    }
    fault::Disarm();
    EXPECT_EQ(ReadFiles(dir.path()), before) << c.what;
  }
  // Refused links send the replace down its copying path, which still
  // keeps the old file as the backup.
  fixture::TempDir dir;
  Build(dir.path(), Layouts()[0]);
  const std::string old = ReadFiles(dir.path()).at("USER.BBS");
  fault::Arm(1, fault::Action::kNoHardLinks);
  EXPECT_EQ(RunOperation(Operation::kSortedSave, dir.path()), 0);
  fault::Disarm();
  EXPECT_EQ(ReadFiles(dir.path()).at("USER.BAK"), old);
}

#endif

}  // namespace
}  // namespace tav::crash
