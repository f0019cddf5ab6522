// The journal file itself, and what runs that only read get: the
// whole-file lock taken shared and the leftovers of an interrupted run
// said without being touched, each against a second process.
#include "maintenance/journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "maintenance/purge.h"
#include "platform/fault_injection.h"
#include "support/fault_child.h"
#include "support/purge_fixture.h"
#include "support/user_fixture.h"

namespace tav::maint {
namespace {

using fixture::PurgeUser;

TEST(Journal, WrittenWholeIsReadBackAndRemovedWhenCutShort) {
  fixture::TempDir dir;
  const std::string base = dir / "USER";
  Journal j;
  j.kind = Journal::Kind::kRestore;
  j.recordLength = 500;
  j.prgStride = 460;
  j.prgLength = 1380;
  j.anythingLeft = true;
  j.left = {7, 100};
  j.userLength = 5000;
  j.slots = {3, 65535, 0x8000};
  WriteJournal(base, j);
  std::optional<Journal> back = TakeJournal(base);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, Journal::Kind::kRestore);
  EXPECT_EQ(back->left, j.left);
  EXPECT_EQ(back->userLength, 5000);
  EXPECT_EQ(back->slots, j.slots);
  EXPECT_EQ(back->chunkRecords, 0);  // one append
  // A move in chunks: its chunk size, its count and the slots the file held.
  j.chunkRecords = 2;
  j.movedCount = 5;
  j.usedSlots.assign(65536, false);
  j.usedSlots[0] = j.usedSlots[9] = j.usedSlots[65535] = true;
  WriteJournal(base, j);
  back = TakeJournal(base);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->chunkRecords, 2);
  EXPECT_EQ(back->movedCount, 5);
  EXPECT_EQ(back->usedSlots, j.usedSlots);

  Journal p;
  p.logPath = "C:\\BBS\\TAV LOG\xB0";  // any bytes a host path may hold
  p.logEnd = 12345;
  p.recordLength = 460;
  p.prgExisted = true;
  p.prgRecords = 2;
  p.prgStride = 460;
  p.prgTail = std::string("torn\0tail\n", 10);
  WriteJournal(base, p);
  const std::string whole = fixture::ReadBytes(JournalPath(base));
  back = TakeJournal(base);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->logPath, p.logPath);
  EXPECT_EQ(back->prgTail, p.prgTail);
  EXPECT_EQ(back->logEnd, 12345);

  // Cut short, or a byte changed: not taken, and removed.
  for (const std::string& bad :
       {whole.substr(0, whole.size() / 2), std::string(whole).replace(40, 1, "9"), std::string()}) {
    fixture::WriteBytes(JournalPath(base), bad);
    JournalRemoved why = JournalRemoved::kNot;
    EXPECT_FALSE(TakeJournal(base, &why));
    EXPECT_EQ(why, JournalRemoved::kBroken);
    EXPECT_FALSE(dir.Has("USER.J$$"));
  }
}

// A child that holds the whole-file lock (exclusive or shared) until the
// test lets it go.
class LockHolder {
 public:
  LockHolder(const std::string& userPath, bool shared) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      std::optional<fs::WholeFileLock> lock = shared ? fs::WholeFileLock::TryTakeShared(userPath)
                                                     : fs::WholeFileLock::TryTake(userPath);
      const char c = lock ? 'y' : 'n';
      char go;
      if (::write(ready_[1], &c, 1) != 1 || ::read(release_[0], &go, 1) != 1) ::_exit(2);
      ::_exit(0);
    }
    char c = 0;
    held_ = ::read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~LockHolder() {
    const char go = 'g';
    if (::write(release_[1], &go, 1) != 1) {
    }
    int status;
    ::waitpid(pid_, &status, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
  }
  bool held() const { return held_; }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(ReadingLock, SharedWithReadersNeverWithAWholeFileOperation) {
  fixture::PurgeBed bed;
  bed.WriteUsers({PurgeUser("Sysop", 1, 100)});
  const std::string user = bed.base + ".BBS";
  {
    LockHolder writer(user, false);
    ASSERT_TRUE(writer.held());
    EXPECT_FALSE(TakeReadingLock(user));
  }
  {
    LockHolder reader(user, true);
    ASSERT_TRUE(reader.held());
    std::optional<fs::WholeFileLock> mine = TakeReadingLock(user);
    EXPECT_TRUE(mine);
    // While anyone reads, no whole-file operation starts.
    EXPECT_FALSE(fs::WholeFileLock::TryTake(user));
    EXPECT_EQ(bed.Run().refused, Refusal::kBusy);
  }
  EXPECT_TRUE(fs::WholeFileLock::TryTake(user));
}

#ifdef TAV_FAULT_INJECTION
// A purge killed in another process at each operation: a run that only
// reads is told of every leftover, and changes nothing.
TEST(PendingLeftovers, SaysWhatAnInterruptedRunLeftAndTouchesNothing) {
  auto bedWithUsers = [](fixture::PurgeBed& bed) {
    bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1),
                    PurgeUser("Kept", 3, 100)});
  };
  fixture::PurgeBed counted;
  bedWithUsers(counted);
  const uint64_t total = fixture::CountOperations([&] { counted.Run(); });
  bool sawJournal = false;
  for (uint64_t at = 1; at <= total; ++at) {
    SCOPED_TRACE("kill at operation " + std::to_string(at));
    fixture::PurgeBed bed;
    bedWithUsers(bed);
    ASSERT_EQ(fixture::RunArmedChild(at, fault::Action::kKill, [&] { bed.Run(); }), 137);
    const auto files = bed.Files();
    std::vector<std::string> want;
    if (files.count("USER.J$$")) {
      want.push_back(bed.Path("USER.J$$") +
                     " left by an interrupted purge; the next start of tav repairs it.");
      sawJournal = true;
    }
    for (const char* t : {"USER.U$$", "USER.E$$", "USER.P$$"})
      if (files.count(t))
        want.push_back(bed.Path(t) + " left by an interrupted purge; the next start of tav "
                                     "repairs it.");
    EXPECT_EQ(PendingLeftovers(bed.base), want);
    EXPECT_EQ(bed.Files(), files);
  }
  EXPECT_TRUE(sawJournal);
}
#endif

TEST(PendingLeftovers, NamesTheOperationEachLeftoverBelongsTo) {
  fixture::TempDir dir;
  const std::string base = dir / "USER";
  fixture::WriteBytes(base + ".U$$", "");
  fixture::WriteBytes(base + ".P$$", "");
  fixture::WriteBytes(base + ".S$$", "");
  EXPECT_EQ(PendingLeftovers(base),
            (std::vector<std::string>{
                base + ".U$$ left by an interrupted sorted save; the next start of tav repairs it.",
                base + ".P$$ left by an interrupted restore; the next start of tav repairs it.",
                base + ".S$$ left by an interrupted sort; the next start of tav repairs it."}));
}

}  // namespace
}  // namespace tav::maint
