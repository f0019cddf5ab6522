// tav started as root, through the built binary as cron would start it: on
// an installation root alone can write it stays root; on one others can
// write it refuses before writing anything; on the BBS account's files it
// acts as that account, and a file that account cannot write stops a purge
// before the user file is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "startup/config_state.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

namespace stdfs = std::filesystem;
using fixture::ReadBytes;
using fixture::RunBinary;
using fixture::RunResult;
using fixture::WriteBytes;

// The BBS's account (unknown to the password database) and another one.
constexpr uid_t kBbs = 4242;
constexpr gid_t kBbsGroup = 4243;
constexpr uid_t kStranger = 4244;

#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "running as root needs root"

std::string Refusal(const std::string& path) {
  return "\n  \"" + path +
         "\" can be written by other accounts than root,\n"
         "  so tav does not work there as root: run tav as the BBS's user.\a\n";
}

struct Stat {
  uid_t uid = uid_t(-1);
  gid_t gid = gid_t(-1);
};
Stat OwnerOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_uid, st.st_gid};
}

// An installation with a purge to do (Bob is deleted), two message areas,
// a tag file of Bob's, a log (TAV.CFG names it relative to the
// installation, the working directory), and a new description file left by
// an interrupted purge that the start-up's repair would put in place.
struct Installation {
  explicit Installation(const std::string& logName = "TAV.LOG") {
    spec.hostDir = dir.path() + "/";
    spec.users = fixture::SlottedUsers();
    spec.users[2].SetStatus(1);
    spec.areas = {{"MSG/GENERAL", 1}, {"MSG/NETMAIL", 2}};
    spec.writeLastUser = true;
    fixture::WriteInstallation(dir.path(), spec);
    WriteBytes(dir / "Dats/00000003.DAT", "tags");
    WriteBytes(dir / "USER.EXT", "C!");
    WriteBytes(dir / "USER.E$$", "C!");
    fixture::WriteTextLines(dir / "DESC.TXT", {"Plays chess by mail."});
    std::string cfg = fixture::BuildConfig(2, 0, true, false);
    std::copy(logName.begin(), logName.end(), cfg.begin() + ConfigSettings::kLogFileName);
    WriteBytes(dir / "TAV.CFG", cfg);
    stdfs::create_directories(dir / "LOGS");
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }
  // Gives the whole installation to the BBS's account.
  void GiveToBbs() {
    EXPECT_EQ(::chown(dir.path().c_str(), kBbs, kBbsGroup), 0);
    for (const auto& e : stdfs::recursive_directory_iterator(dir.path()))
      EXPECT_EQ(::lchown(e.path().c_str(), kBbs, kBbsGroup), 0);
  }
  RunResult Tav(const std::vector<std::string>& args) const {
    return RunBinary(TAV_BINARY, args, dir.path(), {{"PATH", "/usr/bin:/bin"}});
  }
  // Every file and directory of the installation: name -> bytes ("/" for a
  // directory).
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> t;
    for (const auto& e : stdfs::recursive_directory_iterator(dir.path()))
      t[stdfs::relative(e.path(), dir.path()).string()] =
          e.is_directory() ? "/" : ReadBytes(e.path().string());
    return t;
  }
  std::string operator/(const std::string& name) const { return dir / name; }

  fixture::TempDir dir;
  fixture::InstallSpec spec;
};

TEST(RunAsRoot, OnAnInstallationRootAloneCanWriteTavStaysRoot) {
  REQUIRE_ROOT();
  Installation dir;
  const RunResult r = dir.Tav({"/p"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(fixture::ReadUserFile(dir / "USER.BBS").size(), 2u);
  EXPECT_EQ(fixture::ReadUserFile(dir / "USER.PRG").size(), 1u);
  EXPECT_FALSE(dir.dir.Has("Dats/00000003.DAT"));
  EXPECT_EQ(OwnerOf(dir / "TAV.LOG").uid, 0u);
  EXPECT_EQ(OwnerOf(dir / "USER.PRG").uid, 0u);
}

// One path another account could write is enough: the run ends before the
// repair or anything else has written, and names that path.
TEST(RunAsRoot, WhereOthersCanWriteRootRefusesAndChangesNothing) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    std::string opened;  // made group-writable, relative to the installation
    std::vector<std::string> args;
    std::string logName = "TAV.LOG";
  };
  const std::vector<Case> cases = {
      {"the user file's directory", "", {"/p"}},
      {"the parameter file", "COR.PRM", {}},
      {"TAV.CFG", "TAV.CFG", {"/p"}},
      {"the message-area file", "MSGAREA.DAT", {"/s1"}},
      {"the tag directory", "Dats", {"/p"}},
      {"the directory above a message area", "MSG", {"/p"}},
      {"a message area", "MSG/GENERAL", {"/p"}},
      {"the log's directory", "LOGS", {"/p"}, "LOGS/TAV.LOG"},
      {"the last-caller file's directory (/a)", "", {"/a01", "DESC.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation dir(c.logName);
    const std::string opened = c.opened.empty() ? dir.dir.path() : dir / c.opened;
    ASSERT_EQ(::chmod(opened.c_str(), stdfs::is_directory(opened) ? 0775 : 0664), 0);
    const std::map<std::string, std::string> before = dir.Tree();
    const RunResult r = dir.Tav(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Refusal(opened));
    EXPECT_TRUE(dir.Tree() == before) << "files changed";
  }
}

TEST(RunAsRoot, OnTheBbsAccountsFilesTavActsAsThatAccount) {
  REQUIRE_ROOT();
  Installation dir;
  dir.GiveToBbs();
  const RunResult r = dir.Tav({"/p"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(fixture::ReadUserFile(dir / "USER.BBS").size(), 2u);
  for (const char* made : {"TAV.LOG", "USER.PRG", "USER.BBS", "USER.BAK"}) {
    EXPECT_EQ(OwnerOf(dir / made).uid, kBbs) << made;
    EXPECT_EQ(OwnerOf(dir / made).gid, kBbsGroup) << made;
  }
}

// The log in a directory only root may write: as the BBS's account the
// purge cannot open it, and says so as it says of any log it cannot open,
// before the user file is replaced.
TEST(RunAsRoot, ALogTheBbsAccountCannotWriteStopsThePurgeBeforeAnyReplace) {
  REQUIRE_ROOT();
  Installation dir("LOGS/TAV.LOG");
  dir.GiveToBbs();
  ASSERT_EQ(::chown((dir / "LOGS").c_str(), 0, 0), 0);
  const std::string users = ReadBytes(dir / "USER.BBS");
  const RunResult r = dir.Tav({"/p"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string text = "\n  Error with 'LOGS/TAV.LOG', valid path/name?\a\n";
  EXPECT_TRUE(r.out.ends_with(text)) << r.out;
  EXPECT_EQ(ReadBytes(dir / "USER.BBS"), users);
  for (const char* f : {"USER.BAK", "USER.PRG", "USER.U$$", "LOGS/TAV.LOG"})
    EXPECT_FALSE(dir.dir.Has(f)) << f;
}

// /a acts as the last-caller file's owner: the description file it creates
// is that account's, and a description source of a third account is not
// read.
TEST(RunAsRoot, DescriptionModeActsAsTheLastCallerFilesOwner) {
  REQUIRE_ROOT();
  Installation dir;
  stdfs::remove(dir / "USER.E$$");
  stdfs::remove(dir / "USER.EXT");
  dir.GiveToBbs();
  const RunResult r = dir.Tav({"/a01", "DESC.TXT"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(OwnerOf(dir / "USER.EXT").uid, kBbs);
  EXPECT_EQ(fixture::ReadUserFile(dir / "LASTUS01.BBS")[0].ExtOffset(), 2);

  ASSERT_EQ(::chown((dir / "DESC.TXT").c_str(), kStranger, kStranger), 0);
  const std::string ext = ReadBytes(dir / "USER.EXT"), last = ReadBytes(dir / "LASTUS01.BBS");
  const RunResult refused = dir.Tav({"/a01", "DESC.TXT"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out,
            "\n  \"DESC.TXT\" belongs to another account than the last-caller file's,\n"
            "  so no description is taken from it.\a\n");
  EXPECT_EQ(ReadBytes(dir / "USER.EXT"), ext);
  EXPECT_EQ(ReadBytes(dir / "LASTUS01.BBS"), last);
}

}  // namespace
}  // namespace tav
