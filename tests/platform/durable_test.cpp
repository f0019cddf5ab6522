/*
 * Tests the file operations behind replacing a user file without losing the old one: fresh files,
 * replacement with a backup, ownership, renaming, truncation, locking, stamps and directory
 * listing. Each test works in its own temporary directory, sets up files with Put, and then checks
 * contents and the sorted list of names. That list also reveals leftover side files and changes in
 * the case of a name.
 */
#include "platform/durable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "support/run_binary.h"

namespace tav {
namespace {

namespace stdfs = std::filesystem;
using fixture::TempDir;

// The stream is a temporary, so the file is closed and its bytes written by the end of the
// statement.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A failed stat is reported but does not stop the test; the caller then gets a zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir.path()))
    out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to compare them with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the code of the Failure that f throws, or 0 if it returns normally. Other exceptions
// pass through and fail the test.
template <class F>
int FailCode(F&& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.code();
  }
  return 0;
}

TEST(CreateFresh, RemovesAStaleFileOfAnySpellingAndStartsEmpty) {
  TempDir dir;
  // Spelled in lower case on purpose: on a case-sensitive file system, removing just the exact
  // name would leave two files that count as the same one.
  Put(dir / "user.u$$", std::string(5000, 'x'));  // left by an interrupted run
  fs::File f = fs::CreateFresh(dir / "USER.U$$");
  EXPECT_EQ(f.Length(), 0);
  f.WriteAt(0, "ab", 2);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"USER.U$$"});
  EXPECT_EQ(dir.Read("USER.U$$"), "ab");
}

TEST(ReplaceWithBackup, KeepsTheOldFileAsBackupByALinkAndReplacesAnOldBackup) {
  TempDir dir;
  Put(dir / "USER.BBS", "old");
  Put(dir / "USER.BAK", "older backup");
  Put(dir / "USER.U$$", "new");
  ::chmod((dir / "USER.BBS").c_str(), 0640);
  // Taken before the replacement, to show later that the backup is the very same file and that the
  // old data was not copied.
  const ino_t oldInode = StatOf(dir / "USER.BBS").st_ino;

  // The target is given in lower case, yet the file must keep the name USER.BBS that it has on
  // disk.
  fs::ReplaceWithBackup(dir / "user.bbs", dir / "USER.U$$", dir / "USER.BAK");

  EXPECT_EQ(dir.Read("USER.BBS"), "new");
  EXPECT_EQ(dir.Read("USER.BAK"), "old");
  EXPECT_EQ(StatOf(dir / "USER.BAK").st_ino, oldInode);  // a link, not a copy
  EXPECT_EQ(StatOf(dir / "USER.BBS").st_mode & 07777, 0640u);
  // The name keeps its case on disk and nothing is left beside it.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"USER.BAK", "USER.BBS"}));
}

TEST(ReplaceWithBackup, ABackupThatIsAlreadyTheOldFileStaysIt) {
  // A run stopped right after keeping the backup: the backup is a second
  // name of the old file. Replacing again must not lose it or leave debris.
  TempDir dir;
  Put(dir / "USER.BBS", "old");
  // Makes both names refer to one file, the state such a stopped run leaves behind.
  ASSERT_EQ(::link((dir / "USER.BBS").c_str(), (dir / "USER.BAK").c_str()), 0);
  Put(dir / "USER.U$$", "new");
  fs::ReplaceWithBackup(dir / "USER.BBS", dir / "USER.U$$", dir / "USER.BAK");
  EXPECT_EQ(dir.Read("USER.BBS"), "new");
  EXPECT_EQ(dir.Read("USER.BAK"), "old");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"USER.BAK", "USER.BBS"}));
}

// The missing new file must be noticed before the old backup is given up, so a failed run costs
// neither file.
TEST(ReplaceWithBackup, FailsWithTargetAndBackupUntouchedWhenTheNewFileIsMissing) {
  TempDir dir;
  Put(dir / "USER.BBS", "old");
  Put(dir / "USER.BAK", "bak");
  EXPECT_EQ(FailCode([&] {
              fs::ReplaceWithBackup(dir / "USER.BBS", dir / "USER.U$$", dir / "USER.BAK");
            }),
            int(Fail::kRename));
  EXPECT_EQ(dir.Read("USER.BBS"), "old");
  EXPECT_EQ(dir.Read("USER.BAK"), "bak");
}

TEST(ReplaceWithBackup, AStaleSideNameFromAnInterruptedRunIsCleared) {
  TempDir dir;
  Put(dir / "USER.BBS", "old");
  // This is the side name used while the backup is made. A leftover must not block the next run or
  // remain after it.
  Put(dir / ".USER.BAK.tav-new", "debris");
  Put(dir / "USER.U$$", "new");
  fs::ReplaceWithBackup(dir / "USER.BBS", dir / "USER.U$$", dir / "USER.BAK");
  EXPECT_EQ(dir.Read("USER.BAK"), "old");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"USER.BAK", "USER.BBS"}));
}

TEST(Ownership, ReplacedFileKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  TempDir dir;
  Put(dir / "USER.BBS", "old");
  ASSERT_EQ(::chown((dir / "USER.BBS").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod((dir / "USER.BBS").c_str(), 0660), 0);
  Put(dir / "USER.U$$", "new");
  fs::ReplaceWithBackup(dir / "USER.BBS", dir / "USER.U$$", dir / "USER.BAK");
  const struct stat st = StatOf(dir / "USER.BBS");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0660u);

  // The same through the pair the purge uses for a file it creates.
  Put(dir / "USER.PRG", "");
  // OwnershipOf returns an empty optional for a missing file, so dereferencing it directly is
  // valid just because USER.BBS exists here.
  fs::ApplyOwnership(dir / "USER.PRG", *fs::OwnershipOf(dir / "USER.BBS"));
  EXPECT_EQ(StatOf(dir / "USER.PRG").st_uid, 1234u);
  EXPECT_EQ(StatOf(dir / "USER.PRG").st_mode & 07777, 0660u);
  EXPECT_FALSE(fs::OwnershipOf(dir / "NONE.BBS"));
}

TEST(RenameDurably, MovesOverAnExistingFile) {
  TempDir dir;
  Put(dir / "USER.E$$", "new");
  Put(dir / "USER.EXT", "old");
  fs::RenameDurably(dir / "USER.E$$", dir / "user.ext");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"USER.EXT"});
  EXPECT_EQ(dir.Read("USER.EXT"), "new");
}

TEST(TruncateTo, CutsAFileBackAndRefusesAMissingOne) {
  TempDir dir;
  Put(dir / "USER.PRG", "0123456789");
  fs::TruncateTo(dir / "USER.PRG", 4);
  EXPECT_EQ(dir.Read("USER.PRG"), "0123");
  // The missing file gives an open error, and the check below makes sure that the attempt did not
  // create it.
  EXPECT_EQ(FailCode([&] { fs::TruncateTo(dir / "NONE.PRG", 0); }), int(Fail::kOpen));
  EXPECT_FALSE(dir.Has("NONE.PRG"));
}

TEST(WholeFileLock, IsExclusiveUntilReleasedAndSurvivesRenamesInTheDirectory) {
  TempDir dir;
  Put(dir / "USER.BBS", "x");
  std::optional<fs::WholeFileLock> first = fs::WholeFileLock::TryTake(dir / "USER.BBS");
  ASSERT_TRUE(first);
  // Replacing the user file does not move the lock (it is on the directory).
  Put(dir / "USER.U$$", "y");
  fs::ReplaceWithBackup(dir / "USER.BBS", dir / "USER.U$$", dir / "USER.BAK");
  // The second attempt comes from the same process and must still fail, so the lock has to exclude
  // other holders within one process too.
  EXPECT_FALSE(fs::WholeFileLock::TryTake(dir / "USER.BBS"));
  EXPECT_FALSE(fs::WholeFileLock::TryTake(dir / "OTHER.BBS"));  // same directory
  // Moving hands the lock over. Destroying the emptied source on the next line must not release
  // it, which the following attempt proves.
  fs::WholeFileLock moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(fs::WholeFileLock::TryTake(dir / "USER.BBS"));
  { fs::WholeFileLock gone = std::move(moved); }
  // The lock was released when its last owner went out of scope, so it can be taken again.
  EXPECT_TRUE(fs::WholeFileLock::TryTake(dir / "USER.BBS"));
}

TEST(StampOf, ChangesWithSizeOrModificationTime) {
  TempDir dir;
  EXPECT_FALSE(fs::StampOf(dir / "USER.BBS"));
  Put(dir / "USER.BBS", "abc");
  const fs::FileStamp a = *fs::StampOf(dir / "USER.BBS");
  EXPECT_EQ(a.size, 3);
  EXPECT_EQ(*fs::StampOf(dir / "user.bbs"), a);
  // Leaves the access time alone and sets the modification time to 1000 seconds after the epoch.
  // The size stays 3, so the time alone must make the stamps differ.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "USER.BBS").c_str(), times, 0), 0);
  EXPECT_NE(*fs::StampOf(dir / "USER.BBS"), a);
}

TEST(OpenExisting, OpensOnlyRegularFilesAndNeverCreatesOrWaits) {
  TempDir dir;
  Put(dir / "LASTREAD.BBS", "abcd");
  // A FIFO and a directory stand under ordinary file names, so the type has to be checked and not
  // the name.
  ASSERT_EQ(::mkfifo((dir / "PIPE.SQL").c_str(), 0600), 0);
  stdfs::create_directory(dir / "AREA.SQL");

  std::optional<fs::File> f = fs::OpenExisting(dir / "lastread.bbs", fs::Mode::kReadWrite);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Length(), 4);
  EXPECT_FALSE(fs::OpenExisting(dir / "NONE.BBS", fs::Mode::kReadWrite));
  EXPECT_FALSE(fs::OpenExisting(dir / "PIPE.SQL", fs::Mode::kReadWrite));  // would block
  EXPECT_FALSE(fs::OpenExisting(dir / "AREA.SQL", fs::Mode::kReadWrite));
  EXPECT_FALSE(fs::OpenExisting(dir / "NODIR/X.BBS", fs::Mode::kRead));
  EXPECT_FALSE(dir.Has("NONE.BBS"));
}

TEST(ListDirectory, ListsFilesOnceAndDeletesByTheListedNames) {
  TempDir dir;
  Put(dir / "0000001a.dat", "");
  Put(dir / "00000002.DAT", "");
  stdfs::create_directory(dir / "00000003.DAT");
  // The directory 00000003.DAT is left out although its name looks like the others.
  std::vector<std::string> names = fs::ListDirectory(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"00000002.DAT", "0000001a.dat"}));
  EXPECT_TRUE(fs::ListDirectory(dir / "missing").empty());

  // A listed name that no longer exists is skipped without an error and is not counted.
  EXPECT_EQ(fs::DeleteFromDirectory(dir.path(), {"0000001a.dat", "gone.dat"}), 1u);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"00000002.DAT", "00000003.DAT"}));
}

}  // namespace
}  // namespace tav
