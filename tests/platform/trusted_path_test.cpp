// The file layer in a directory another account can write: links of other
// accounts are never followed, temporaries are private until the replace,
// renames notice a swapped name, and leftovers of others are not taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "support/run_binary.h"

namespace tav {
namespace {

using fixture::TempDir;
constexpr uid_t kOther = 4242;

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct stat LStat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A symlink at `at` to `to`, owned by `owner` (lchown needs root).
void Link(const std::string& to, const std::string& at, uid_t owner) {
  ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0);
  if (owner != ::geteuid()) {
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
  }
}

template <class F>
int FailCode(F&& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.code();
  }
  return 0;
}

// Resets what a test set for the run, whatever way it ends.
struct RunSettings {
  ~RunSettings() { fs::ForgetRunSettings(); }
};

TEST(LinkRule, AnotherAccountsLinkIsNoFileAndNothingGoesThroughIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another account needs root to make";
  TempDir dir, victimDir;
  const std::string victim = victimDir / "victim";
  Put(victim, "secret");
  Link(victim, dir / "USER.PRG", kOther);
  Link(victimDir / "absent", dir / "TAV.LOG", kOther);

  EXPECT_FALSE(fs::FileExists(dir / "USER.PRG"));
  EXPECT_FALSE(fs::OpenExisting(dir / "USER.PRG", fs::Mode::kRead));
  EXPECT_FALSE(fs::File::TryOpen(dir / "USER.PRG", fs::Mode::kAppend));
  EXPECT_EQ(FailCode([&] { fs::File(dir / "TAV.LOG", fs::Mode::kAppend); }), int(Fail::kOpen));
  EXPECT_FALSE(fs::OwnershipOf(dir / "USER.PRG"));
  EXPECT_EQ(FailCode([&] { fs::TruncateTo(dir / "USER.PRG", 0); }), int(Fail::kOpen));
  EXPECT_EQ(fixture::ReadWholeFile(victim), "secret");
  EXPECT_FALSE(victimDir.Has("absent"));
}

TEST(LinkRule, OwnLinksAreFollowedAndTheRealFileIsReplaced) {
  TempDir dir, real;
  Put(real / "users.dat", "old");
  Link(real / "users.dat", dir / "USER.BBS", ::geteuid());
  EXPECT_TRUE(fs::FileExists(dir / "USER.BBS"));
  EXPECT_EQ(fs::BesideRealFile(dir / "USER.BBS", ".U$$"), real / "users.U$$");
  EXPECT_EQ(fs::BesideRealFile(dir / "USER.EXT", ".E$$"), dir / "USER.E$$");  // no link

  fs::File temp = fs::CreateFresh(real / "users.U$$");
  temp.WriteAt(0, "new", 3);
  temp.Close();
  const fs::FileId id = temp.Id();
  fs::ReplaceWithBackup(dir / "USER.BBS", real / "users.U$$", real / "users.BAK", &id);
  EXPECT_TRUE(S_ISLNK(LStat(dir / "USER.BBS").st_mode));
  EXPECT_EQ(real.Read("users.dat"), "new");
  EXPECT_EQ(real.Read("users.BAK"), "old");
}

TEST(Temporaries, ArePrivateUntilTheReplaceAndNeverGetSetIdBits) {
  TempDir dir;
  Put(dir / "PROG", "old");
  ASSERT_EQ(::chmod((dir / "PROG").c_str(), 06775), 0);
  const mode_t before = ::umask(0);
  fs::File temp = fs::CreateFresh(dir / "PROG.U$$");
  ::umask(before);
  EXPECT_EQ(LStat(dir / "PROG.U$$").st_mode & 07777, 0600u);
  temp.Close();
  const fs::FileId id = temp.Id();
  fs::ReplaceWithBackup(dir / "PROG", dir / "PROG.U$$", dir / "PROG.BAK", &id);
  EXPECT_EQ(LStat(dir / "PROG").st_mode & 07777, 0775u);
}

TEST(Temporaries, ARenameNoticesANameSwappedSinceTheWrite) {
  TempDir dir;
  Put(dir / "USER.BBS", "old");
  fs::File temp = fs::CreateFresh(dir / "USER.U$$");
  temp.WriteAt(0, "new", 3);
  temp.Close();
  const fs::FileId id = temp.Id();
  // Another file put in its place under the same name.
  Put(dir / "other", "planted");
  ASSERT_EQ(::rename((dir / "other").c_str(), (dir / "USER.U$$").c_str()), 0);
  EXPECT_EQ(FailCode([&] {
              fs::ReplaceWithBackup(dir / "USER.BBS", dir / "USER.U$$", dir / "USER.BAK", &id);
            }),
            int(Fail::kRename));
  EXPECT_EQ(dir.Read("USER.BBS"), "old");
  EXPECT_EQ(FailCode([&] { fs::RenameDurably(dir / "USER.U$$", dir / "USER.EXT", &id); }),
            int(Fail::kRename));
  EXPECT_FALSE(dir.Has("USER.EXT"));
}

#ifdef TAV_FAULT_INJECTION
// The temporary's name swapped for another account's link in the moment
// between the look and the rename: the link must not stay under the
// target's name.
std::string gSwapFrom, gSwapLink;
void SwapAtRename(fault::Op op, const char* path, const char*) {
  if (op != fault::Op::kRename || !path || gSwapFrom != path) return;
  ::rename(gSwapLink.c_str(), gSwapFrom.c_str());
}

TEST(Temporaries, ALinkSwappedInDuringTheRenameIsTakenAwayAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another account needs root to make";
  TempDir dir, victimDir;
  Put(victimDir / "victim", "secret");
  Put(dir / "USER.PRG", "old");
  fs::File temp = fs::CreateFresh(dir / "USER.P$$");
  temp.Close();
  const fs::FileId id = temp.Id();
  Link(victimDir / "victim", dir / ".link", kOther);
  gSwapFrom = dir / "USER.P$$";
  gSwapLink = dir / ".link";
  fault::Observe(SwapAtRename);
  const int code = FailCode([&] { fs::Rename(dir / "USER.P$$", dir / "USER.PRG", &id); });
  fault::Observe(nullptr);
  EXPECT_EQ(code, int(Fail::kRename));
  struct stat st;
  EXPECT_NE(::lstat((dir / "USER.PRG").c_str(), &st) == 0 && S_ISLNK(st.st_mode), true);
  EXPECT_EQ(fixture::ReadWholeFile(victimDir / "victim"), "secret");
}
#endif

TEST(Leftovers, OnlyAPlainFileOfThisAccountIsTaken) {
  TempDir dir;
  Put(dir / "victim", "secret");
  Put(dir / "plain", "ours");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  Put(dir / "twice", "x");
  ASSERT_EQ(::link((dir / "twice").c_str(), (dir / "second").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::Leftover judged;
  };
  const Case cases[] = {{"none", fs::Leftover::kNone},
                        {"plain", fs::Leftover::kOurs},
                        {"link", fs::Leftover::kRemoved},
                        {"twice", fs::Leftover::kRemoved},
                        {"fifo", fs::Leftover::kRemoved}};
  for (const Case& c : cases) EXPECT_EQ(fs::JudgeLeftover(dir / c.name), c.judged) << c.name;
  EXPECT_TRUE(dir.Has("plain"));
  EXPECT_FALSE(dir.Has("link"));
  EXPECT_EQ(dir.Read("victim"), "secret");
  EXPECT_EQ(dir.Read("second"), "x");
  if (::geteuid() == 0) {
    Put(dir / "theirs", "x");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), kOther, kOther), 0);
    EXPECT_EQ(fs::JudgeLeftover(dir / "theirs"), fs::Leftover::kRemoved);
  }
}

TEST(RunSettings, NewFilesGetTheUserFilesOwnershipWhateverTheUmask) {
  TempDir dir;
  RunSettings reset;
  Put(dir / "OLD.LOG", "x");
  ASSERT_EQ(::chmod((dir / "OLD.LOG").c_str(), 0600), 0);
  fs::SetCreatedFileOwnership({uint32_t(::geteuid()), uint32_t(::getegid()), 06775});
  const mode_t before = ::umask(077);
  fs::File(dir / "TAV.LOG", fs::Mode::kAppend);
  fs::File(dir / "OLD.LOG", fs::Mode::kAppend);
  ASSERT_TRUE(fs::CreateExclusive(dir / "USER.EXT", "C!"));
  ::umask(before);
  EXPECT_EQ(LStat(dir / "TAV.LOG").st_mode & 07777, 0664u);
  EXPECT_EQ(LStat(dir / "USER.EXT").st_mode & 07777, 0664u);
  EXPECT_EQ(LStat(dir / "OLD.LOG").st_mode & 07777, 0600u);  // not created: left alone
  if (::geteuid() == 0) {
    fs::SetCreatedFileOwnership({kOther, kOther, 0660});
    fs::File(dir / "NEW.LOG", fs::Mode::kAppend);
    EXPECT_EQ(LStat(dir / "NEW.LOG").st_uid, kOther);
    EXPECT_EQ(LStat(dir / "NEW.LOG").st_gid, kOther);
  }
}

TEST(RunSettings, APinnedDirectorySwappedForALinkStillGetsTheWrites) {
  TempDir top, elsewhere;
  RunSettings reset;
  const std::string bbs = top / "bbs";
  ASSERT_EQ(::mkdir(bbs.c_str(), 0755), 0);
  Put(bbs + "/USER.BBS", "old");
  fs::PinDirectoryOf(bbs + "/USER.BBS");
  // The directory moves away and a link to another directory takes its name.
  ASSERT_EQ(::rename(bbs.c_str(), (top / "moved").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), bbs.c_str()), 0);

  fs::File log(bbs + "/TAV.LOG", fs::Mode::kAppend);
  log.Append("x", 1);
  fs::File temp = fs::CreateFresh(bbs + "/USER.U$$");
  temp.Close();
  const fs::FileId id = temp.Id();
  fs::ReplaceWithBackup(bbs + "/USER.BBS", bbs + "/USER.U$$", bbs + "/USER.BAK", &id);
  EXPECT_FALSE(elsewhere.Has("TAV.LOG"));
  EXPECT_FALSE(elsewhere.Has("USER.BBS"));
  EXPECT_TRUE(top.Has("moved/TAV.LOG"));
  EXPECT_EQ(top.Read("moved/USER.BAK"), "old");
}

}  // namespace
}  // namespace tav
