// Batch runs beside other runs and readers: description mode (/a) appends
// under the whole-file lock, waiting for a run that holds it; a purge whose
// output pipe was closed still ends as a finished purge; a directory in the
// index file's place does not fail a finished save.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "app/description_mode.h"
#include "browser/app.h"
#include "platform/console.h"
#include "platform/durable.h"
#include "support/doubles.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

using fixture::ReadBytes;
using fixture::RunBinary;
using fixture::RunResult;

// Another tav's whole-file operation: a child that holds the lock on the
// user file's directory for `holdMs` (until it is ended, for a long hold).
class LockHolder {
 public:
  LockHolder(const std::string& userFile, int holdMs) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userFile);
      const char c = lock ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      ::usleep(useconds_t(holdMs) * 1000);
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class SharedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    spec.hostDir = dir.path() + "/";
    spec.writeLastUser = true;
    spec.users = fixture::SlottedUsers();
    fixture::WriteInstallation(dir.path(), spec);
    fixture::WriteTextLines(dir / "DESC.TXT", {"Plays chess by mail."});
  }
  fixture::TempDir dir;
  fixture::InstallSpec spec;
};

TEST_F(SharedWrites, DescriptionModeWaitsForTheWholeFileLock) {
  const auto start = std::chrono::steady_clock::now();
  LockHolder purge(dir / "USER.BBS", 700);
  ASSERT_TRUE(purge.held());
  const RunResult r = RunBinary(TAV_BINARY, {"/a01", "DESC.TXT"}, dir.path());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Appended only once the other run had let the lock go.
  EXPECT_GE(waited, std::chrono::milliseconds(650));
  const int32_t at = fixture::ReadUserFile(dir / "LASTUS01.BBS")[0].ExtOffset();
  const std::string ext = ReadBytes(dir / "USER.EXT");
  ASSERT_GT(at, 0);
  EXPECT_EQ(ext.find("Plays chess by mail."), size_t(at) + 4);
}

TEST_F(SharedWrites, DescriptionModeRefusesWhenTheLockStaysBusy) {
  const std::string lastUs = ReadBytes(dir / "LASTUS01.BBS");
  LockHolder purge(dir / "USER.BBS", 60'000);
  ASSERT_TRUE(purge.held());
  Console con;
  ScriptedKeyboard kb;
  FakeClock clock;
  MemoryBatchConsole out;
  App app(con, kb, clock, out);
  app.host.systemPath = dir.path() + "/";
  app.store.base = dir / "USER";
  CommandLine cl;
  cl.lastCallerName = "LASTUS01.BBS";
  cl.descSource = dir / "DESC.TXT";
  EXPECT_EQ(RunDescriptionMode(app, cl, 300), 1);
  EXPECT_EQ(out.text, "\n  TAV is busy with " + (dir / "USER.BBS") + ".  Try later...\a\n");
  EXPECT_EQ(ReadBytes(dir / "LASTUS01.BBS"), lastUs);
  EXPECT_FALSE(dir.Has("USER.EXT"));
}

// `tav /p | head -1`: the reader goes after the first line, the purge runs
// to its end and writes on into the closed pipe while it replaces the files.
TEST(ClosedOutputPipe, AFinishedPurgeStillExitsWithZero) {
  fixture::TempDir dir;
  const RunResult made = RunBinary(TAV_DEMO_BINARY, {dir / "demo"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const size_t before = ReadBytes(dir / "demo/USER.BBS").size();
  const std::string script = fixture::ShellQuote(TAV_BINARY) + " /p | head -1; exit ${PIPESTATUS[0]}";
  const RunResult r = RunBinary("/bin/bash", {"-c", script}, dir / "demo", {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(ReadBytes(dir / "demo/USER.BBS").size(), before);
  EXPECT_NE(ReadBytes(dir / "demo/TAV.LOG").find("End, purged"), std::string::npos);
}

// The index is deleted after a save so that the host rebuilds it; a
// directory of that name is no index and stays.
TEST_F(SharedWrites, ADirectoryInTheIndexsPlaceDoesNotFailAFinishedSave) {
  std::filesystem::create_directory(dir / "USER.IDX");
  const std::string users = ReadBytes(dir / "USER.BBS");
  const RunResult r = RunBinary(TAV_BINARY, {"/sL"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "USER.IDX"));
  EXPECT_EQ(ReadBytes(dir / "USER.BBS").size(), users.size());
}

}  // namespace
}  // namespace tav
