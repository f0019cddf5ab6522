// The sorted save: the new user file byte for byte, the backup and the index,
// records the order lacks, orders that do not fit the file, the refusals and
// the last look before the replace, and a kill at every durable operation.
#include "support/doubles.h"
#include "maintenance/save_sorted.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "maintenance/sort_order.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "support/fault_child.h"
#include "support/sort_fixture.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav::maint {
namespace {

using fixture::RecordBytes;
using fixture::ReversedLastNames;

// Records what the save reports; a test may act at a record step or ask for
// termination.
class Recorder : public Progress {
 public:
  void RecordStep(Phase phase, uint32_t index) override {
    if (phase == Phase::kSaveSorted && onStep) onStep(index);
  }
  void Refused(Refusal why, std::string_view detail) override {
    refusals.emplace_back(why, std::string(detail));
  }
  bool TerminationPending() const override { return terminate; }
  std::function<void(uint32_t)> onStep;
  std::vector<std::pair<Refusal, std::string>> refusals;
  bool terminate = false;
};

// The last-name order of the bed's user file, as the sort builds it.
std::vector<uint32_t> LastNameOrder(const fixture::SortBed& bed) {
  SortRequest q;
  q.userPath = bed.base + ".BBS";
  q.primary = kLastName;
  SilentProgress silent;
  SortResult r = BuildSortOrder(q, silent);
  EXPECT_TRUE(r.ran());
  return r.order;
}

SaveSortedRequest RequestFor(const fixture::SortBed& bed, std::vector<uint32_t> order) {
  SaveSortedRequest q;
  q.base = bed.base;
  q.systemPath = bed.systemPath;
  q.order = std::move(order);
  return q;
}

// The bytes a save of `order` must write: the records in that order, each
// whole, then the records it lacks in file order, then the partial tail.
std::string Expected(const std::string& old, const std::vector<uint32_t>& order, int L) {
  const int64_t records = int64_t(old.size()) / L;
  std::string out;
  std::set<int64_t> held;
  for (uint32_t r : order) {
    out += RecordBytes(old, r, L);
    held.insert(r);
  }
  for (int64_t r = 0; r < records; ++r)
    if (!held.count(r)) out += RecordBytes(old, r, L);
  return out + old.substr(size_t(records * L));
}

std::map<std::string, std::string> Files(const fixture::SortBed& bed) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(bed.dir.path()))
    files[e.path().filename().string()] = bed.dir.Read(e.path().filename().string());
  return files;
}

TEST(SaveSorted, WritesTheOrderWholeKeepsTheBackupAndDropsTheIndex) {
  struct Case {
    int L;
    std::string trailing;
    int64_t window;
  } cases[] = {
      {460, "", kSaveWindowBytes},
      {500, "", kSaveWindowBytes},
      {460, "", 3 * 460},               // several passes, the last one short
      {500, "partial", 2 * 500 + 1},    // a partial trailing record survives
      {460, std::string(459, 'x'), 1},  // one record per pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.L) + ", window " + std::to_string(c.window) +
                 ", trailing " + std::to_string(c.trailing.size()));
    fixture::SortBed bed;
    const std::string old = bed.WriteUsers(ReversedLastNames(7, c.L), c.L, c.trailing);
    fixture::WriteBytes(bed.Path("USER.BAK"), "an older backup");
    fixture::WriteBytes(bed.Path("USER.IDX"), "index");
    const std::vector<uint32_t> order = LastNameOrder(bed);
    ASSERT_EQ(order, (std::vector<uint32_t>{0, 6, 5, 4, 3, 2, 1}));

    SaveSortedRequest q = RequestFor(bed, order);
    q.windowBytes = c.window;
    Recorder progress;
    const SaveSortedResult r = SaveSorted(q, progress);
    ASSERT_TRUE(r.ran());
    EXPECT_EQ(r.written, 7u);
    EXPECT_TRUE(progress.refusals.empty());
    EXPECT_EQ(bed.UserBytes(), Expected(old, order, c.L));
    EXPECT_EQ(bed.dir.Read("USER.BAK"), old);
    EXPECT_FALSE(bed.dir.Has("USER.IDX"));
    EXPECT_FALSE(bed.dir.Has("USER.U$$"));
  }
}

// Many windows: the two passes put every record in its place, in any order
// (windows of one, two and three records, the last one short, a partial
// trailing record kept; buffers so small that a window's part is written in
// aligned pieces with the rest carried over, or that the order's inverse is
// made in parts; record lengths 460 and 500), and the run file goes.
TEST(SaveSorted, AFileOfManyWindowsIsDistributedThroughTheRunFile) {
  struct Case {
    int records, L;
    int64_t window, buffers;
    bool shuffled;
  } cases[] = {
      {40, 460, 460, 0, false},
      {40, 460, 2 * 460, 0, false},
      {40, 460, 3 * 460 + 5, 0, false},
      {300, 460, 10 * 460, 30'000, true},    // 4,640 bytes a part, 4,560 a buffer
      {300, 500, 25 * 500, 40'000, true},    // parts of 12,600 in 4,096-byte pieces
      {1'000, 460, 200 * 460, 100'000, true},  // five windows, 16,384-byte pieces
      {301, 500, 25 * 500, 1'000, true},       // the order inverted in two parts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("records " + std::to_string(c.records) + ", L " + std::to_string(c.L) +
                 ", window " + std::to_string(c.window) + ", buffers " + std::to_string(c.buffers));
    fixture::SortBed bed;
    const std::string old = bed.WriteUsers(ReversedLastNames(c.records, c.L), c.L, "tail");
    std::vector<uint32_t> order = LastNameOrder(bed);
    if (c.shuffled) {
      std::mt19937 rng(uint32_t(c.records));
      std::shuffle(order.begin() + 1, order.end(), rng);
    }
    SaveSortedRequest q = RequestFor(bed, order);
    q.windowBytes = c.window;
    q.distributionBytes = c.buffers;
    bool seen = false;
    Recorder progress;
    progress.onStep = [&](uint32_t) { seen = seen || bed.dir.Has("USER.S$$"); };
    ASSERT_TRUE(SaveSorted(std::move(q), progress).ran());
    EXPECT_TRUE(seen);
    EXPECT_EQ(bed.UserBytes(), Expected(old, order, c.L));
    EXPECT_FALSE(bed.dir.Has("USER.S$$"));
    EXPECT_FALSE(bed.dir.Has("USER.U$$"));
  }
}

TEST(SaveSorted, TheNewFileKeepsThePermissionBits) {
  fixture::SortBed bed;
  bed.WriteUsers(ReversedLastNames(3));
  ASSERT_EQ(::chmod(bed.Path("USER.BBS").c_str(), 0640), 0);
  SilentProgress silent;
  ASSERT_TRUE(SaveSorted(RequestFor(bed, LastNameOrder(bed)), silent).ran());
  struct stat st;
  ASSERT_EQ(::stat(bed.Path("USER.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Records appended after the order was built, by a second writer or by tav
// itself, follow the order's records in file order: every record once.
TEST(SaveSorted, RecordsAppendedAfterTheSortFollowOnce) {
  fixture::SortBed bed;
  bed.WriteUsers(ReversedLastNames(5));
  const std::vector<uint32_t> order = LastNameOrder(bed);

  // The BBS adds a user.
  UserRecord host = fixture::MakeUser("Host Added");
  host.SetLastReadSlot(5);
  bed.AppendUser(host, 5);
  // tav adds one in the sorted view: the view order is extended with it.
  UserStore s;
  s.base = bed.base;
  s.userPath = bed.base + ".BBS";
  s.highestRecord = CountRecords(s, s.userPath);
  s.sortPrimary = kLastName;
  s.sortOrder.assign(order.begin(), order.end());
  FakeClock clock;
  ASSERT_TRUE(AppendNewRecord(s, NewRecordDefaults{}, clock));
  ASSERT_EQ(s.sortOrder.size(), 7u);
  const std::string old = bed.UserBytes();

  SilentProgress silent;
  const SaveSortedResult r = SaveSorted(SaveSortedRequestFor(s, bed.systemPath), silent);
  ASSERT_TRUE(r.ran());
  EXPECT_EQ(r.written, 7u);
  // The view holds both new records at its end, the old order neither: the
  // save gives the same file from each.
  EXPECT_EQ(bed.UserBytes(), Expected(old, order, 460));
  std::multiset<uint16_t> slots;
  for (const UserRecord& u : fixture::ReadUserFile(bed.Path("USER.BBS"))) slots.insert(u.LastReadSlot());
  EXPECT_EQ(slots.size(), 7u);
  for (uint16_t slot : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(slots.count(slot), 1u) << slot;
}

// An order naming a record the file no longer holds was built before the
// file shrank: refused as a change under the save. One naming a record
// twice belongs to no file at all: an internal error. Neither writes.
TEST(SaveSorted, AnOrderThatDoesNotFitTheFileStopsBeforeAnyReplace) {
  struct Case {
    const char* what;
    std::vector<uint32_t> order;
    int recordsLeft;  // the file is cut back to this many records first
    bool refused;     // else Failure(kRange)
  } cases[] = {
      {"a record past the end", {0, 1, 2, 7}, 5, true},
      {"the file shrank after the sort", {0, 5, 4, 3, 2, 1}, 4, true},
      {"a record named twice", {0, 2, 1, 2}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::SortBed bed;
    const std::string old = bed.WriteUsers(ReversedLastNames(6));
    fixture::WriteBytes(bed.Path("USER.BBS"), old.substr(0, size_t(c.recordsLeft) * 460));
    fixture::WriteBytes(bed.Path("USER.IDX"), "index");
    const auto before = Files(bed);
    Recorder progress;
    try {
      const SaveSortedResult r = SaveSorted(RequestFor(bed, c.order), progress);
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(r.refused, Refusal::kUserFileChanged);
      ASSERT_EQ(progress.refusals.size(), 1u);
      EXPECT_EQ(progress.refusals[0].second, bed.base + ".BBS");
    } catch (const Failure& f) {
      EXPECT_FALSE(c.refused);
      EXPECT_EQ(f.kind(), Fail::kRange);
    }
    EXPECT_EQ(Files(bed), before);
  }
}

TEST(SaveSorted, RefusalsLeaveEveryFileAsItWas) {
  struct Case {
    const char* what;
    std::function<void(fixture::SortBed&)> arrange;
    Refusal why;
    bool detailIsUserFile;
  } cases[] = {
      {"no user file", [](fixture::SortBed& b) { std::filesystem::remove(b.Path("USER.BBS")); },
       Refusal::kUserFileMissing, true},
      {"a node on line", [](fixture::SortBed& b) { fixture::WriteBytes(b.Path("active2.bbs"), ""); },
       Refusal::kNodeActive, false},
      {"another tav busy", {}, Refusal::kBusy, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::SortBed bed;
    bed.WriteUsers(ReversedLastNames(4));
    fixture::WriteBytes(bed.Path("USER.IDX"), "index");
    const std::vector<uint32_t> order = LastNameOrder(bed);
    std::optional<fs::WholeFileLock> other;
    if (c.arrange)
      c.arrange(bed);
    else
      other = fs::WholeFileLock::TryTake(bed.base + ".BBS");
    const auto before = Files(bed);
    Recorder progress;
    const SaveSortedResult r = SaveSorted(RequestFor(bed, order), progress);
    EXPECT_EQ(r.refused, c.why);
    ASSERT_EQ(progress.refusals.size(), 1u);
    EXPECT_EQ(progress.refusals[0].first, c.why);
    EXPECT_EQ(progress.refusals[0].second, c.detailIsUserFile ? bed.base + ".BBS" : "");
    EXPECT_EQ(Files(bed), before);
  }
}

// What happens under the pass is looked at just before the replace: a node
// that came on line, a record the host appended or rewrote, a termination
// signal. Each abandons the save with the user file as the host left it.
TEST(SaveSorted, ChangesUnderThePassAbandonIt) {
  struct Case {
    const char* what;
    std::function<void(fixture::SortBed&, Recorder&)> atStep2;
    Refusal why;
  } cases[] = {
      {"a node comes on line",
       [](fixture::SortBed& b, Recorder&) { fixture::WriteBytes(b.Path("ACTIVE3.BBS"), ""); },
       Refusal::kNodeActive},
      {"the host appends a user",
       [](fixture::SortBed& b, Recorder&) { b.AppendUser(fixture::MakeUser("Late"), 9); },
       Refusal::kUserFileChanged},
      {"the host rewrites a record in place",
       [](fixture::SortBed& b, Recorder&) {
         std::string bytes = b.UserBytes();
         bytes[460 * 5] = 'Z';
         fixture::WriteBytes(b.Path("USER.BBS"), bytes);
       },
       Refusal::kUserFileChanged},
      {"a termination signal", [](fixture::SortBed&, Recorder& p) { p.terminate = true; },
       Refusal::kTerminated},
  };
  for (const Case& c : cases) {
    for (int64_t window : {int64_t(2 * 460), kSaveWindowBytes}) {
      SCOPED_TRACE(std::string(c.what) + ", window " + std::to_string(window));
      fixture::SortBed bed;
      bed.WriteUsers(ReversedLastNames(7));
      // An old modification time, so a rewrite in the same clock tick shows.
      std::filesystem::last_write_time(bed.Path("USER.BBS"),
                                       std::filesystem::file_time_type::clock::now() -
                                           std::chrono::hours(24));
      fixture::WriteBytes(bed.Path("USER.IDX"), "index");
      SaveSortedRequest q = RequestFor(bed, LastNameOrder(bed));
      q.windowBytes = window;
      Recorder progress;
      std::map<std::string, std::string> expected;
      progress.onStep = [&](uint32_t i) {
        if (i != 2) return;
        c.atStep2(bed, progress);
        expected = Files(bed);
      };
      const SaveSortedResult r = SaveSorted(q, progress);
      EXPECT_EQ(r.refused, c.why);
      ASSERT_EQ(progress.refusals.size(), 1u);
      expected.erase("USER.U$$");
      expected.erase("USER.S$$");
      EXPECT_EQ(Files(bed), expected);
    }
  }
}

// A save that takes the order over and is then refused, before its first
// pass or after the order was turned into its inverse, hands the order back
// as it was given (the records it added for the file's end left out).
TEST(SaveSorted, ARefusedSaveHandsItsOrderBack) {
  for (int64_t window : {int64_t(2 * 460), kSaveWindowBytes}) {
    for (bool busy : {true, false}) {
      SCOPED_TRACE("window " + std::to_string(window) + (busy ? ", busy" : ", node at step 2"));
      fixture::SortBed bed;
      bed.WriteUsers(ReversedLastNames(7));
      std::vector<uint32_t> order = LastNameOrder(bed);
      order.pop_back();  // one record the order lacks: the save adds it
      SaveSortedRequest q = RequestFor(bed, order);
      q.windowBytes = window;
      std::optional<fs::WholeFileLock> other;
      if (busy) other = fs::WholeFileLock::TryTake(bed.base + ".BBS");
      Recorder progress;
      progress.onStep = [&](uint32_t i) {
        if (i == 2) fixture::WriteBytes(bed.Path("ACTIVE3.BBS"), "");
      };
      const SaveSortedResult r = SaveSorted(std::move(q), progress);
      EXPECT_EQ(r.refused, busy ? Refusal::kBusy : Refusal::kNodeActive);
      EXPECT_EQ(q.order, order);
    }
  }
}

#ifdef TAV_FAULT_INJECTION
// The BBS at one moment of the save: the hook's observer calls the test's
// action just before each durable operation (`to`: a rename's new name).
std::function<void(fault::Op, const std::string& to)> gBeforeOperation;
void CallBeforeOperation(fault::Op op, const char*, const char* to) {
  if (gBeforeOperation) gBeforeOperation(op, to ? to : "");
}

void WriteByName(const std::string& path, int64_t at, std::string_view bytes, int flags = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | flags);
  ASSERT_GE(fd, 0);
  const ssize_t n = flags & O_APPEND ? ::write(fd, bytes.data(), bytes.size())
                                     : ::pwrite(fd, bytes.data(), bytes.size(), at);
  ASSERT_EQ(n, ssize_t(bytes.size()));
  ::close(fd);
}

class LateWrites : public Recorder {
 public:
  void AppendNotCarried(std::string_view, int64_t bytes, std::string_view) override { notCarried += bytes; }
  void LateWritesCarried(int64_t c, int64_t a) override {
    changed = c;
    appended = a;
  }
  int64_t notCarried = 0, changed = -1, appended = -1;
};

// Between the last look and the rename the BBS changes a user in the old
// file and appends a user and the start of another; right after the rename
// it changes the same user in the new file, where the user now stands
// elsewhere. Both changes and the whole user reach the new file, the
// partial one does not; the log notes it.
TEST(SaveSorted, WhatTheBBSWritesDuringTheReplaceReachesTheNewFile) {
  // Five users saved in one window; twelve one a window, so the save goes
  // through the run file and reads its digests back for the look.
  for (const int n : {5, 12}) {
  SCOPED_TRACE(n);
  fixture::SortBed bed;
  const std::string old = bed.WriteUsers(ReversedLastNames(n));
  SaveSortedRequest q = RequestFor(bed, LastNameOrder(bed));
  if (n > 5) q.windowBytes = 460;
  const int64_t at = n - 2;  // record 2's position in the new file
  ASSERT_EQ(q.order[size_t(at)], 2u);
  FakeClock clock;
  clock.now = {2024, 6, 15, 12, 0, 0};
  MaintenanceLog log(bed.Path("TAV.LOG"), clock);
  q.clock = &clock;
  q.log = &log;
  const std::string user = bed.Path("USER.BBS");
  const UserRecord late = fixture::MakeUser("Late Comer");
  const std::string lateBytes(reinterpret_cast<const char*>(late.bytes.data()), 460);
  int stage = 0;
  bool runFileThere = false;
  gBeforeOperation = [&](fault::Op op, const std::string& to) {
    if (stage == 0 && op == fault::Op::kRename && to.size() >= 9 && to.substr(to.size() - 9) == "/USER.BBS") {
      stage = 1;
      runFileThere = bed.dir.Has("USER.S$$");
      WriteByName(user, 2 * 460 + UserRecord::kCityOff, "Old City");
      WriteByName(user, 0, lateBytes + std::string(50, 'x'), O_APPEND);
    } else if (stage == 1) {
      stage = 2;
      WriteByName(user, at * 460 + UserRecord::kAliasOff, "New Alias");
    }
  };
  fault::Observe(&CallBeforeOperation);
  LateWrites progress;
  const SaveSortedResult r = SaveSorted(q, progress);
  fault::Observe(nullptr);
  gBeforeOperation = nullptr;
  ASSERT_TRUE(r.ran());
  ASSERT_EQ(stage, 2);
  EXPECT_EQ(runFileThere, n > 5);
  EXPECT_FALSE(bed.dir.Has("USER.S$$"));

  std::string want = Expected(old, q.order, 460);
  want.replace(size_t(at) * 460 + UserRecord::kCityOff, 8, "Old City");
  want.replace(size_t(at) * 460 + UserRecord::kAliasOff, 9, "New Alias");
  EXPECT_EQ(bed.UserBytes(), want + lateBytes);
  EXPECT_EQ(progress.notCarried, 50);
  EXPECT_EQ(progress.changed, 1);
  EXPECT_EQ(progress.appended, 1);
  EXPECT_EQ(bed.dir.Read("TAV.LOG"), "+ 15 Jun 12:00:00 TAV  tav: 50 byte(s) appended to " +
                                         bed.base + ".BBS during the replace were not carried over.\r\n");
  }
}
#endif

#ifdef TAV_FAULT_INJECTION
// Runs the save in a child that the hook kills at durable operation `at`
// (never, when 0); returns the child's exit code (137 when killed).
int SaveInChild(const SaveSortedRequest& q, uint64_t at, bool noHardLinks) {
  return fixture::RunArmedChild(
      at, fault::Action::kKill,
      [&] {
        SilentProgress silent;
        if (!SaveSorted(q, silent).ran()) _exit(2);
      },
      noHardLinks);
}

TEST(SaveSortedCrash, AKillAtAnyFileOperationLeavesAWholeUserFile) {
  for (bool noHardLinks : {false, true}) {
    uint64_t total = 0;
    {
      fixture::SortBed bed;
      bed.WriteUsers(ReversedLastNames(9, 500), 500, "tail");
      fixture::WriteBytes(bed.Path("USER.IDX"), "index");
      SaveSortedRequest q = RequestFor(bed, LastNameOrder(bed));
      q.windowBytes = 4 * 500;
      total = fixture::CountOperations(
          [&] {
            SilentProgress silent;
            ASSERT_TRUE(SaveSorted(q, silent).ran());
          },
          noHardLinks);
    }
    ASSERT_GE(total, 5u);
    for (uint64_t at = 1; at <= total + 1; ++at) {
      SCOPED_TRACE("kill at operation " + std::to_string(at) + (noHardLinks ? ", no hard links" : ""));
      fixture::SortBed bed;
      const std::string old = bed.WriteUsers(ReversedLastNames(9, 500), 500, "tail");
      fixture::WriteBytes(bed.Path("USER.BAK"), "an older backup");
      fixture::WriteBytes(bed.Path("USER.IDX"), "index");
      SaveSortedRequest q = RequestFor(bed, LastNameOrder(bed));
      q.windowBytes = 4 * 500;
      const std::string sorted = Expected(old, q.order, 500);
      ASSERT_EQ(SaveInChild(q, at, noHardLinks), at <= total ? 137 : 0);

      // At the moment of the kill: the old file or the whole sorted one
      // under the user file's name, and the old one kept beside a new one.
      const std::string now = bed.UserBytes();
      ASSERT_TRUE(now == old || now == sorted);
      if (now == sorted) {
        EXPECT_EQ(bed.dir.Read("USER.BAK"), old);
      }
      if (now == old) {
        // The next save finds nothing in its way.
        SilentProgress silent;
        ASSERT_TRUE(SaveSorted(q, silent).ran());
        EXPECT_EQ(bed.UserBytes(), sorted);
        EXPECT_EQ(bed.dir.Read("USER.BAK"), old);
        EXPECT_FALSE(bed.dir.Has("USER.IDX"));
      }
      EXPECT_FALSE(bed.dir.Has("USER.U$$"));
    }
  }
}
#else
TEST(SaveSortedCrash, AKillAtAnyFileOperationLeavesAWholeUserFile) {
  GTEST_SKIP() << "built without TAV_FAULT_INJECTION";
}
#endif

}  // namespace
}  // namespace tav::maint
