#include "maintenance/preflight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "maintenance/last_read.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "support/host_fixture.h"
#include "support/purge_fixture.h"
#include "support/user_fixture.h"

namespace tav::maint {
namespace {

namespace stdfs = std::filesystem;
using fixture::PurgeUser;

// An account no test machine has: the BBS's files belong to it.
constexpr uid_t kBbsUid = 4242;
constexpr gid_t kBbsGid = 4243;

// How a body run as the BBS's account ended: the Failure code it threw, or
// kRanThrough / kOther.
constexpr int kRanThrough = 200, kOther = 201;

// Runs `body` in a forked child acting as an account other than root: as
// root the child takes the BBS's account (the files were given to it), as
// anyone else it stays who it is (the files were made read-only instead).
int AsBbsAccount(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = kRanThrough;
    try {
      if (::geteuid() == 0) ident::BecomeAccount(kBbsUid, kBbsGid);
      body();
    } catch (const Failure& f) {
      code = f.code();
    } catch (...) {
      code = kOther;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes `path` out of the BBS account's hands: root's with `mode` as root;
// otherwise a file with no access at all, a directory that may only be read.
void KeepFromBbs(const std::string& path, mode_t mode) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  } else {
    ASSERT_EQ(::chmod(path.c_str(), stdfs::is_directory(path) ? 0555 : 0), 0) << path;
  }
}

// The names of the files that differ between two pictures of a directory.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::set<std::string> names;
  for (const auto& [n, b] : before) names.insert(n);
  for (const auto& [n, b] : after) names.insert(n);
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (!before.count(n) || !after.count(n) || before.at(n) != after.at(n)) out.push_back(n);
  return out;
}

// A bed whose purge takes Ann (slot 2): one message area with a last-read
// file, and Ann's tag file. As root everything belongs to the BBS's account.
struct PreflightBed {
  PreflightBed() {
    bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Ann Deleted", 2, 10, 1),
                    PurgeUser("Bob Kept", 3, 10)});
    fixture::WriteMessageAreas(bed.input.messageAreaFile, {{bed.Path("MSG/GENERAL"), 1}});
    stdfs::create_directories(bed.Path("MSG/GENERAL"));
    fixture::WriteLastRead(lastRead, 20, 2);
    fixture::WriteBytes(bed.Path("Dats/00000002.DAT"), "tags");
    if (::geteuid() != 0) return;
    EXPECT_EQ(::chown(bed.dir.path().c_str(), kBbsUid, kBbsGid), 0);
    for (const auto& e : stdfs::recursive_directory_iterator(bed.dir.path()))
      EXPECT_EQ(::lchown(e.path().c_str(), kBbsUid, kBbsGid), 0);
  }
  // What was closed goes with the directory.
  ~PreflightBed() {
    for (const std::string& p : {lastRead, bed.input.messageAreaFile, bed.Path("Dats")})
      ::chmod(p.c_str(), 0755);
  }

  fixture::PurgeBed bed;
  const std::string lastRead = bed.Path("MSG/GENERAL/LASTREAD.BBS");
};

// A purge must not fail or skip work after the user file was replaced: what
// it writes after that (last-read files, tag files) is tried first, and a
// file this account cannot write stops the run with every file unchanged.
TEST(Preflight, AFileTheAccountCannotWriteStopsThePurgeBeforeAnyReplace) {
  struct Case {
    const char* what;
    std::function<std::string(PreflightBed&)> path;
    mode_t rootMode;
    int failure;
  };
  const Case cases[] = {
      {"a last-read file", [](PreflightBed& b) { return b.lastRead; }, 0644, int(Fail::kOpen)},
      {"the message-area file", [](PreflightBed& b) { return b.bed.input.messageAreaFile; }, 0600,
       int(Fail::kOpen)},
      {"the tag directory", [](PreflightBed& b) { return b.bed.Path("Dats"); }, 0755,
       int(Fail::kDelete)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreflightBed b;
    KeepFromBbs(c.path(b), c.rootMode);
    const std::map<std::string, std::string> before = b.bed.Files();
    EXPECT_EQ(AsBbsAccount([&] { b.bed.Run(); }), c.failure);
    EXPECT_EQ(Changed(before, b.bed.Files()), std::vector<std::string>{});
  }
}

// The check reaches the same last-read files the clean-up writes: every
// area type and spelling the clean-up knows, and none it passes over.
TEST(LastReadFilesOf, NamesTheFilesTheCleanUpWrites) {
  fixture::TempDir dir;
  const std::vector<fixture::AreaSpec> areas = {
      {dir / "msg/general", 1}, {dir / "MSG/SYSOP/", 1}, {dir / "MSG/NETMAIL", 2},
      {dir / "MSG/FILES", 3},   {dir / "MSG/GONE", 1},
  };
  fixture::WriteMessageAreas(dir / "MSGAREA.DAT", areas);
  for (const char* d : {"MSG/GENERAL", "MSG/SYSOP", "MSG/FILES", "MSG/GONE"})
    stdfs::create_directories(dir / d);
  for (const char* f :
       {"MSG/GENERAL/LASTREAD.BBS", "MSG/SYSOP/LASTREAD.BBS", "MSG/FILES/LASTREAD.BBS"})
    fixture::WriteLastRead(dir / f, 20, 2);
  fixture::WriteLastRead(dir / "MSG/NETMAIL.SQL", 20, 4);
  fixture::WriteLastRead(dir / "MSG/FILES.SQL", 20, 4);

  std::set<std::string> listed;
  for (const LastReadTarget& f : LastReadFilesOf(dir / "MSGAREA.DAT"))
    if (fs::FileExists(f.path)) listed.insert(fs::Resolve(f.path));
  std::map<std::string, std::string> before;
  for (const auto& e : stdfs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) before[e.path().string()] = fixture::ReadBytes(e.path());
  SilentProgress silent;
  ClearLastReadPointers(dir / "MSGAREA.DAT", {1}, silent);
  std::set<std::string> written;
  for (const auto& [path, bytes] : before)
    if (fixture::ReadBytes(path) != bytes) written.insert(path);
  EXPECT_EQ(listed, written);
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_TRUE(LastReadFilesOf(dir / "NO-SUCH.DAT").empty());
}

}  // namespace
}  // namespace tav::maint
