#include "platform/identity.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace tav::ident {
namespace {

namespace stdfs = std::filesystem;

// An account no test machine has; its files are the BBS's.
constexpr uid_t kBbs = 4242;
constexpr gid_t kBbsGroup = 4243;

#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "other accounts' files need root"

// A directory (made with its parents) with owner and mode.
void Dir(const std::string& path, mode_t mode, uid_t uid = 0) {
  stdfs::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), uid, 0), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void File(const std::string& path, mode_t mode, uid_t uid = 0, gid_t gid = 0) {
  std::ofstream(path) << "x";
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void Link(const std::string& target, const std::string& link, uid_t uid = 0) {
  stdfs::create_symlink(target, link);
  ASSERT_EQ(::lchown(link.c_str(), uid, 0), 0) << link;
}

// One thing to make on disk: a directory ('d'), a file ('f') or a link
// ('l', to `target`), with its owner and mode.
struct Made {
  std::string path;
  char kind;
  mode_t mode = 0755;
  uid_t uid = 0;
  std::string target = "";
};

// Who may change a path, on real directories: the test's temporary
// directory lies in /tmp, itself a world-writable sticky directory above
// every case, which must count as safe. Paths are relative to a fresh
// directory per case.
TEST(OthersCanChange, JudgesEveryDirectoryOnTheWay) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    std::vector<Made> made;
    std::string path;
    PathUse use;
    std::optional<std::string> named;  // what the refusal names; nullopt: safe
  };
  using P = PathUse;
  const std::vector<Case> cases = {
      {"a root-owned 0755 chain", {{"bbs", 'd'}}, "bbs/USER.BBS", P::kFilesBeside, {}},
      {"a group-writable directory written in",
       {{"bbs", 'd', 0775}},
       "bbs/USER.BBS",
       P::kFilesBeside,
       "bbs"},
      {"a group-writable directory above",
       {{"a", 'd', 0775}, {"a/bbs", 'd'}},
       "a/bbs/Dats",
       P::kDirectory,
       "a"},
      {"another account's directory above",
       {{"a", 'd', 0755, kBbs}, {"a/bbs", 'd'}},
       "a/bbs/USER.BBS",
       P::kFilesBeside,
       "a"},
      {"a world-writable sticky directory above",
       {{"a", 'd', 01777}, {"a/bbs", 'd'}},
       "a/bbs/USER.BBS",
       P::kFilesBeside,
       {}},
      {"the directory written in sticky and world-writable",
       {{"a", 'd', 01777}},
       "a/USER.BBS",
       P::kFilesBeside,
       "a"},
      {"beside a file standing in a sticky world-writable directory",
       {{"a", 'd', 01777}, {"a/USER.BBS", 'f', 0644}},
       "a/USER.BBS",
       P::kFilesBeside,
       "a"},
      {"a tag directory sticky and world-writable",
       {{"tags", 'd', 01777}},
       "tags/",
       P::kDirectory,
       "tags"},
      {"a file read from a sticky directory",
       {{"a", 'd', 01777}, {"a/COR.PRM", 'f', 0644}},
       "a/COR.PRM",
       P::kReadFile,
       {}},
      {"a group-writable file read",
       {{"a", 'd'}, {"a/TAV.CFG", 'f', 0664}},
       "a/TAV.CFG",
       P::kReadFile,
       "a/TAV.CFG"},
      {"a missing file read: judged where it would be made",
       {{"a", 'd', 01777}},
       "a/TAV.CFG",
       P::kReadFile,
       "a"},
      {"a missing directory: judged by the nearest one that stands",
       {{"a", 'd', 0777}},
       "a/b/c/Dats",
       P::kDirectory,
       "a"},
      {"a symlinked directory component leading to a safe directory",
       {{"real", 'd'}, {"real/bbs", 'd'}, {"via", 'd'}, {"via/lnk", 'l', 0, 0, "../real"}},
       "via/lnk/bbs/USER.BBS",
       P::kFilesBeside,
       {}},
      {"a symlinked directory component leading through a group-writable one",
       {{"open", 'd', 0775}, {"open/bbs", 'd'}, {"via", 'd'}, {"via/lnk", 'l', 0, 0, "../open"}},
       "via/lnk/bbs/USER.BBS",
       P::kFilesBeside,
       "open"},
      {"a symlinked component in a group-writable directory",
       {{"real", 'd'}, {"via", 'd', 0775}, {"via/lnk", 'l', 0, 0, "../real"}},
       "via/lnk/USER.BBS",
       P::kFilesBeside,
       "via"},
      {"another account's link",
       {{"real", 'd'}, {"via", 'd'}, {"via/lnk", 'l', 0, kBbs, "../real"}},
       "via/lnk/USER.BBS",
       P::kFilesBeside,
       "via/lnk"},
      {"a user file linked into a group-writable directory",
       {{"home", 'd'},
        {"away", 'd', 0775},
        {"away/USER.BBS", 'f', 0644},
        {"home/USER.BBS", 'l', 0, 0, "../away/USER.BBS"}},
       "home/USER.BBS",
       P::kFilesBeside,
       "away"},
      {"a user file linked into a sticky world-writable directory",
       {{"home", 'd'},
        {"away", 'd', 01777},
        {"away/USER.BBS", 'f', 0644},
        {"home/USER.BBS", 'l', 0, 0, "../away/USER.BBS"}},
       "home/USER.BBS",
       P::kFilesBeside,
       "away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir t;
    const std::string d = t.path();
    for (const Made& m : c.made) {
      const std::string p = d + "/" + m.path;
      if (m.kind == 'l') {
        stdfs::create_symlink(m.target, p);
        ASSERT_EQ(::lchown(p.c_str(), m.uid, 0), 0) << p;
        continue;
      }
      if (m.kind == 'd') stdfs::create_directory(p);
      if (m.kind == 'f') std::ofstream(p) << "x";
      ASSERT_EQ(::chown(p.c_str(), m.uid, 0), 0) << p;
      ASSERT_EQ(::chmod(p.c_str(), m.mode), 0) << p;
    }
    const std::optional<std::string> named =
        c.named ? std::optional<std::string>(d + "/" + *c.named) : std::nullopt;
    EXPECT_EQ(OthersCanChange(d + "/" + c.path, c.use), named);
  }
}

// The owner of a name: the name's own, except that a link of root's leads on.
TEST(OwnerOfName, IsTheNamesOwnerOrWhatARootLinkLeadsTo) {
  REQUIRE_ROOT();
  fixture::TempDir t;
  const std::string d = t.path();
  File(d + "/bbs.dat", 0640, kBbs, kBbsGroup);
  File(d + "/root.dat", 0600);
  Link(d + "/bbs.dat", d + "/root-link");
  Link("root-link", d + "/root-link-2");
  Link(d + "/root.dat", d + "/bbs-link", kBbs);
  Link(d + "/missing", d + "/dangling");
  struct Case {
    const char* name;
    std::optional<fs::FileOwnership> owner;
  };
  const Case cases[] = {
      {"bbs.dat", fs::FileOwnership{kBbs, kBbsGroup, 0640}},
      {"root.dat", fs::FileOwnership{0, 0, 0600}},
      {"root-link", fs::FileOwnership{kBbs, kBbsGroup, 0640}},
      {"root-link-2", fs::FileOwnership{kBbs, kBbsGroup, 0640}},
      {"bbs-link", fs::FileOwnership{kBbs, 0, 0600}},  // the account's name, the target's bits
      {"dangling", std::nullopt},
      {"none", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<fs::FileOwnership> got = OwnerOfName(d + "/" + c.name);
    ASSERT_EQ(got.has_value(), c.owner.has_value());
    if (!got) continue;
    EXPECT_EQ(got->uid, c.owner->uid);
    EXPECT_EQ(got->gid, c.owner->gid);
    EXPECT_EQ(got->mode, c.owner->mode);
  }
}

// The ids and groups a forked child ends with after BecomeAccount, and
// whether it could take root back, as one line.
std::string IdentityAfter(uint32_t uid, uint32_t gid) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string line;
    try {
      BecomeAccount(uid, gid);
      line = "uid " + std::to_string(::getuid()) + "/" + std::to_string(::geteuid()) + " gid " +
             std::to_string(::getgid()) + "/" + std::to_string(::getegid()) + " groups";
      std::vector<gid_t> groups(size_t(::getgroups(0, nullptr)));
      groups.resize(size_t(::getgroups(int(groups.size()), groups.data())));
      std::sort(groups.begin(), groups.end());
      for (gid_t g : groups) line += " " + std::to_string(g);
      line += ::setuid(0) == 0 ? " root again" : " root gone";
    } catch (const std::exception& e) {
      line = std::string("threw: ") + e.what();
    }
    (void)!::write(fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string line;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) line.append(buf, size_t(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return line;
}

TEST(BecomeAccount, AnAccountUnknownToThePasswordDatabaseGetsTheFilesGroupAlone) {
  REQUIRE_ROOT();
  ASSERT_EQ(::getpwuid(kBbs), nullptr) << "uid " << kBbs << " is taken on this machine";
  EXPECT_EQ(IdentityAfter(kBbs, kBbsGroup), "uid 4242/4242 gid 4243/4243 groups 4243 root gone");
}

TEST(BecomeAccount, AKnownAccountGetsItsGroupsFromTheDatabase) {
  REQUIRE_ROOT();
  const struct passwd* pw = ::getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no account \"nobody\" here";
  const uid_t uid = pw->pw_uid;
  const gid_t primary = pw->pw_gid;
  const std::string name = pw->pw_name;
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  ASSERT_GE(::getgrouplist(name.c_str(), primary, groups.data(), &n), 0);
  groups.resize(size_t(n));
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  std::string expected = "uid " + std::to_string(uid) + "/" + std::to_string(uid) + " gid " +
                         std::to_string(primary) + "/" + std::to_string(primary) + " groups";
  for (gid_t g : groups) expected += " " + std::to_string(g);
  // The file's group (here one "nobody" is not in) does not count.
  EXPECT_EQ(IdentityAfter(uid, kBbsGroup), expected + " root gone");
}

// A directory this account may change entries of, one it may not, none.
TEST(MayChangeEntriesOf, AsksForTheRunsOwnIds) {
  REQUIRE_ROOT();
  fixture::TempDir t;
  Dir(t / "root", 0755);
  Dir(t / "bbs", 0755, kBbs);
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    BecomeAccount(kBbs, kBbsGroup);
    const bool ok = MayChangeEntriesOf(t / "root") == false &&
                    MayChangeEntriesOf(t / "bbs") == true &&
                    MayChangeEntriesOf(t / "none") == std::nullopt;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tav::ident
