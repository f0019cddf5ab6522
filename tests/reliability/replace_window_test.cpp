// The BBS writing while the purge or the sorted save replaces the user file.
// The BBS opens the user file by name for every write; a write that lands in
// the old file once the pass has read that record must still reach the new
// files (or, refused before the replace, stay in the old file, which then
// stays the user file), and an append must stay whole.
//
// - At every durable operation of both runs in turn the run stops while a
//   writer changes fields in place and appends a user (whole, or in two
//   writes straddling the rest of the run).
// - The built program, stopped at each of its operations while the start of
//   a user that is never finished is appended: reported on standard error
//   and in the log, and never left in the new file.
// - Random trials with a writer every 1-30 ms (TAV_REPLACE_TRIALS=P,S sets
//   the number of purges and saves; 20,200 by default).
// - The window left is measured: a program that opened the user file before
//   the replace and writes to it later than the look at the old file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/progress.h"
#include "maintenance/purge.h"
#include "maintenance/save_sorted.h"
#include "maintenance/sort_order.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "reliability/crash_harness.h"
#include "reliability/file_checks.h"
#include "reliability/installation.h"
#include "reliability/paused_binary.h"
#include "support/purge_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav::crash {
namespace {

#ifdef TAV_FAULT_INJECTION

using fixture::ReadWholeFile;

// Bytes 300..307: inside MsgArea, a field neither run sets.
constexpr int kOtherOff = 300;

// Five hundred bytes a record, purged users at the same stride, descriptions
// and an old backup.
const Layout& Bed() { return Layouts()[1]; }
constexpr int kL = 500;

// The purge or the sorted save on the installation, as RunOperation runs
// them but with a clock, so that a record the BBS is appending is waited for
// as the program waits for it. 0 when it ran, 2 when refused.
int RunWithClock(Operation op, const std::string& dir) {
  SystemClock clock;
  maint::SilentProgress silent;
  const std::string base = dir + "/USER";
  if (op == Operation::kPurge) {
    maint::PurgeInput in;
    in.base = base;
    in.systemPath = dir + "/";
    in.messageAreaFile = dir + "/MSGAREA.DAT";
    in.tagDirectory = dir + "/Dats/";
    in.classes = {{5, 1, 10, 0}, {10, 1, 0, 30}, {30, 1, 5, 60}, {100, 0, 0, 0}};
    in.today = {2024, 6, 15, 12, 0, 0};
    in.clock = &clock;
    maint::MaintenanceLog log(dir + "/TAV.LOG", clock);
    return maint::Purge(in, log, silent).ran() ? 0 : 2;
  }
  maint::SortRequest q;
  q.userPath = base + ".BBS";
  q.primary = kLastName;
  maint::SaveSortedRequest s;
  s.base = base;
  s.systemPath = dir + "/";
  s.order = maint::BuildSortOrder(q, silent).order;
  s.clock = &clock;
  return maint::SaveSorted(s, silent).ran() ? 0 : 2;
}

std::function<int()> Body(Operation op, const std::string& dir) {
  return [op, dir] { return RunWithClock(op, dir); };
}

uint64_t OperationsOf(Operation op) {
  fixture::TempDir d;
  Build(d.path(), Bed());
  return RunInChild(d.path(), {}, Body(op, d.path())).ops.size();
}

// The record of the user of that name in the file the descriptor is open
// on, or -1.
int64_t RecordOf(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  for (int64_t r = 0; (r + 1) * kL <= st.st_size; ++r) {
    char n[36] = {};
    if (::pread(fd, n, sizeof n, r * kL) != ssize_t(sizeof n)) return -1;
    if (name == std::string(n, strnlen(n, sizeof n))) return r;
  }
  return -1;
}

std::string HostUser(const char* name) {
  UserRecord u = fixture::MakeUser(name, kL);
  u.SetPriv(100);  // a class the purge leaves alone
  return std::string(reinterpret_cast<const char*>(u.bytes.data()), UserRecord::kSize) +
         std::string(kL - UserRecord::kSize, 'h');
}

// Every user once across the user and purged-users files, both on their
// record grids; name -> image.
std::map<std::string, std::string> UsersOnce(const std::string& dir, std::string* problems) {
  std::map<std::string, std::string> users;
  const Files now = ReadFiles(dir);
  for (const char* f : {"USER.BBS", "USER.PRG"}) {
    std::string rest;
    for (const Found& r : RecordsOf(now.count(f) ? now.at(f) : "", &rest)) {
      if (users.count(NameOf(r))) *problems += " " + NameOf(r) + " twice;";
      users[NameOf(r)] = r.image;
    }
    if (!rest.empty()) *problems += " " + std::to_string(rest.size()) + " stray bytes in " + f + ";";
  }
  return users;
}

struct Writer {
  const char* what;
  // Acts while the run stands still; may leave a thread finishing the act.
  std::function<void(const std::string& dir, std::map<std::string, std::string>& wrote,
                     std::thread& later)>
      act;
};

const Writer kWriters[] = {
    {"fields of a kept and a purged user changed, a user appended",
     [](const std::string& dir, std::map<std::string, std::string>& wrote, std::thread&) {
       const int fd = ::open((dir + "/USER.BBS").c_str(), O_RDWR);
       ASSERT_GE(fd, 0);
       for (const char* name : {"Keep Ye", "Gone Zf"}) {
         const int64_t r = RecordOf(fd, name);
         if (r < 0) continue;  // purged already: no longer the BBS's to write
         const std::string v = std::string("BBS ") + name[0] + name[5] + "!!";
         ASSERT_EQ(::pwrite(fd, v.data(), v.size(), r * kL + kOtherOff), ssize_t(v.size()));
         wrote[name] = v;
       }
       ::close(fd);
       const std::string u = HostUser("Host New");
       const int app = ::open((dir + "/USER.BBS").c_str(), O_WRONLY | O_APPEND);
       ASSERT_EQ(::write(app, u.data(), u.size()), ssize_t(u.size()));
       ::close(app);
       wrote["Host New"] = "";
     }},
    {"a user appended in two writes 30 ms apart",
     [](const std::string& dir, std::map<std::string, std::string>& wrote, std::thread& later) {
       const std::string u = HostUser("Host Split");
       const int app = ::open((dir + "/USER.BBS").c_str(), O_WRONLY | O_APPEND);
       ASSERT_GE(app, 0);
       ASSERT_EQ(::write(app, u.data(), 200), 200);
       later = std::thread([app, u] {
         std::this_thread::sleep_for(std::chrono::milliseconds(30));
         if (::write(app, u.data() + 200, u.size() - 200) != ssize_t(u.size() - 200)) std::abort();
         ::close(app);
       });
       wrote["Host Split"] = "";
     }},
};

// At each durable operation of the purge and of the sorted save the run
// stands still while the writer acts: whether the run then finishes or is
// refused at its last look, every user is there once, every field written
// holds what was written, and no file holds a piece of a record.
TEST(ReplaceWindow, EveryWriteAtAnyOperationOfPurgeAndSortedSaveIsKept) {
  for (Operation op : {Operation::kPurge, Operation::kSortedSave}) {
    const uint64_t total = OperationsOf(op);
    ASSERT_GT(total, 3u);
    for (const Writer& w : kWriters) {
      int finished = 0;
      for (uint64_t k = 1; k <= total; ++k) {
        const std::string what =
            std::string(NameOf(op)) + ", " + w.what + " at operation " + std::to_string(k);
        fixture::TempDir d;
        Build(d.path(), Bed());
        std::string problems;
        std::map<std::string, std::string> expected = UsersOnce(d.path(), &problems);
        std::map<std::string, std::string> wrote;
        std::thread later;
        const ChildRun run = RunInChild(d.path(), {}, Body(op, d.path()), k,
                                        [&] { w.act(d.path(), wrote, later); });
        if (later.joinable()) later.join();
        EXPECT_TRUE(run.code == 0 || run.code == 2) << what << ": exit " << run.code;
        if (run.code == 0) ++finished;
        const std::map<std::string, std::string> now = UsersOnce(d.path(), &problems);
        for (const auto& [name, value] : wrote) expected[name];
        for (const auto& [name, image] : expected)
          if (!now.count(name)) problems += " " + name + " lost;";
        for (const auto& [name, image] : now)
          if (!expected.count(name)) problems += " " + name + " from nowhere;";
        for (const auto& [name, value] : wrote)
          if (!value.empty() && now.count(name) && now.at(name).substr(kOtherOff, value.size()) != value)
            problems += " the write to " + name + " lost;";
        EXPECT_EQ(problems, "") << what;
      }
      EXPECT_GT(finished, 0) << NameOf(op) << ", " << w.what;
    }
  }
}

// --- the built program --------------------------------------------------

struct Stopped {
  bool paused = false;
  int exitCode = -1;
  std::string out, err;
};

// The binary in `cwd`, stopped by its fault hook before durable operation
// `at`; `during` runs while it stands still, then it goes on.
Stopped RunStopped(const std::vector<std::string>& args, const std::string& cwd, uint64_t at,
                   const std::function<void()>& during, const std::string& scratch) {
  const std::string outPath = scratch + "/out", errPath = scratch + "/err";
  const PausedBinaryRun run =
      RunBinaryPausedAt(TAV_BINARY, args, cwd, at, outPath, errPath, during);
  Stopped r;
  r.paused = run.paused;
  r.exitCode = run.exitCode;
  r.out = ReadWholeFile(outPath);
  r.err = ReadWholeFile(errPath);
  return r;
}

// The start of a user that is never finished, appended while /p or /sL
// stands still at each of its durable operations. Appended before the last
// look it stops the run (the user file stays, with it); appended to the old
// file after the last look it is waited for, then reported on standard
// error and in the log, and the new file ends on a whole record; appended
// after the rename it is in the new file, the BBS's own doing.
TEST(ReplaceWindow, AnUnfinishedUserAppendedDuringTheReplaceIsReportedNotCarried) {
  fixture::TempDir dir;
  const std::string pristine = dir / "pristine", work = dir / "work";
  // Relative paths: each round works on a copy of it.
  const std::string mk =
      std::string("'") + TAV_DEMO_BINARY + "' --relative '" + pristine + "' >/dev/null";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  const std::string original = ReadWholeFile(pristine + "/USER.BBS");
  const int64_t L = int64_t(uint8_t(original.at(UserRecord::kRecLen20Off))) * 20;
  ASSERT_EQ(original.size() % size_t(L), 0u);
  const std::string piece(100, '\x7f');
  const std::string report = "tav: 100 byte(s) appended to USER.BBS during the replace were not carried over.\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/p"}, {"/sL"}}) {
    int reported = 0;
    for (uint64_t k = 1;; ++k) {
      const std::string what = args[0] + ", appended at operation " + std::to_string(k);
      std::filesystem::remove_all(work);
      std::filesystem::copy(pristine, work, std::filesystem::copy_options::recursive);
      std::string old;
      const Stopped r = RunStopped(args, work, k, [&] {
        old = ReadWholeFile(work + "/USER.BBS");
        const int fd = ::open((work + "/USER.BBS").c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || ::write(fd, piece.data(), piece.size()) != ssize_t(piece.size())) std::abort();
        ::close(fd);
      }, dir.path());
      if (!r.paused) break;
      const std::string now = ReadWholeFile(work + "/USER.BBS");
      if (r.err.find("not carried over") != std::string::npos) {
        ++reported;
        EXPECT_EQ(r.err, report) << what;
        EXPECT_EQ(r.exitCode, 0) << what;
        EXPECT_EQ(now.size() % size_t(L), 0u) << what;
        EXPECT_EQ(ReadWholeFile(work + "/USER.BAK"), old + piece) << what;
        EXPECT_NE(ReadWholeFile(work + "/TAV.LOG").find(report.substr(0, report.size() - 1) + "\r\n"),
                    std::string::npos)
              << what;
      } else {
        EXPECT_EQ(r.err, "") << what;
        ASSERT_GE(now.size(), piece.size()) << what;
        EXPECT_EQ(now.substr(now.size() - piece.size()), piece) << what;
        EXPECT_EQ((now.size() - piece.size()) % size_t(L), 0u) << what;
      }
    }
    EXPECT_GT(reported, 0) << args[0] << ": no operation fell between the last look and the rename";
  }
}

// --- random trials ------------------------------------------------------

// A BBS at work: every 1-30 ms it opens the user file by name and either
// writes a field of a user it reads there (a value never written before)
// or appends a new user, now and then in two writes a few milliseconds
// apart. It remembers the last value it gave each user.
class RandomWriter {
 public:
  RandomWriter(std::string path, int L, uint32_t seed, std::atomic<int>& counter)
      : path_(std::move(path)), L_(L), rng_(seed), counter_(counter) {}
  void Start() { thread_ = std::thread([this] { Loop(); }); }
  void Stop() {
    stop_ = true;
    thread_.join();
  }
  std::map<std::string, std::string> last;  // name -> the value last written
  std::vector<std::string> appended;
  int writes = 0;

 private:
  void Loop() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng_() % 29001));
      if (rng_() % 10 < 7)
        WriteField();
      else
        Append();
    }
  }
  void WriteField() {
    const int fd = ::open(path_.c_str(), O_RDWR);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size >= 2 * L_) {
      const int64_t r = 1 + int64_t(rng_() % uint64_t(st.st_size / L_ - 1));
      char n[36] = {};
      if (::pread(fd, n, sizeof n, r * L_) == ssize_t(sizeof n)) {
        char v[9];
        std::snprintf(v, sizeof v, "W%07d", ++counter_);
        if (::pwrite(fd, v, 8, r * L_ + kOtherOff) == 8) {
          last[std::string(n, strnlen(n, sizeof n))] = std::string(v, 8);
          ++writes;
        }
      }
    }
    ::close(fd);
  }
  void Append() {
    char name[24];
    std::snprintf(name, sizeof name, "New %07d", ++counter_);
    UserRecord u = fixture::MakeUser(name, L_);
    u.SetPriv(100);
    const std::string rec = std::string(reinterpret_cast<const char*>(u.bytes.data()), 460) +
                            std::string(size_t(L_ - 460), 'n');
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return;
    bool whole;
    if (rng_() % 2) {
      const size_t cut = 1 + rng_() % (rec.size() - 1);
      whole = ::write(fd, rec.data(), cut) == ssize_t(cut);
      std::this_thread::sleep_for(std::chrono::microseconds(rng_() % 3000));
      whole = whole && ::write(fd, rec.data() + cut, rec.size() - cut) == ssize_t(rec.size() - cut);
    } else {
      whole = ::write(fd, rec.data(), rec.size()) == ssize_t(rec.size());
    }
    ::close(fd);
    if (whole) {
      appended.push_back(name);
      ++writes;
    }
  }
  std::string path_;
  int L_;
  std::mt19937 rng_;
  std::atomic<int>& counter_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CarryCount : public maint::Progress {
 public:
  void LateWritesCarried(int64_t changed, int64_t appended) override { carried += changed + appended; }
  void AppendNotCarried(std::string_view, int64_t bytes, std::string_view) override { notCarried += bytes; }
  bool TerminationPending() const override { return false; }
  int64_t carried = 0, notCarried = 0;
};

constexpr int kTrialUsers = 5000, kTrialL = 500;

// Users "Trial 02999" ... "Trial 00000" (last names against the file
// order, so the save moves them all), every fifth one deleted.
void WriteTrialBed(const std::string& dir) {
  std::vector<UserRecord> users;
  for (int i = 0; i < kTrialUsers; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "Trial %05d", kTrialUsers - 1 - i);
    users.push_back(fixture::PurgeUser(name, uint16_t(i + 1), 100, i % 5 == 4 ? 1 : 0, 100,
                                       fixture::DateStamp(2024, 6, 1), kTrialL));
  }
  fixture::WriteUserFile(dir + "/USER.BBS", users, kTrialL, "", 't');
}

struct TrialFigures {
  int runs = 0, finished = 0, withCarry = 0, writes = 0, lost = 0;
  int64_t carried = 0;
};

// One run of `op` with the writer at work; the writes it lost.
int Trial(Operation op, uint32_t seed, TrialFigures& fig, std::atomic<int>& counter) {
  fixture::PurgeBed bed;
  WriteTrialBed(bed.dir.path());
  bed.input.classes = {{100, 0, 0, 0}};
  RandomWriter writer(bed.Path("USER.BBS"), kTrialL, seed, counter);
  CarryCount progress;
  SystemClock clock;
  bed.input.clock = &clock;
  bool ran = false;
  writer.Start();
  // The run starts at any moment of the writer's rhythm.
  std::this_thread::sleep_for(std::chrono::microseconds(seed * 7919 % 30000));
  if (op == Operation::kPurge) {
    ran = bed.Run(progress).ran();
  } else {
    maint::SortRequest q;
    q.userPath = bed.base + ".BBS";
    q.primary = kLastName;
    maint::SortResult sorted = maint::BuildSortOrder(q, progress);
    maint::SaveSortedRequest s;
    s.base = bed.base;
    s.systemPath = bed.input.systemPath;
    s.order = sorted.order;
    s.clock = &clock;
    ran = maint::SaveSorted(s, progress).ran();
  }
  writer.Stop();
  ++fig.runs;
  fig.finished += ran;
  fig.writes += writer.writes;
  fig.carried += progress.carried;
  fig.withCarry += progress.carried > 0;
  EXPECT_EQ(progress.notCarried, 0) << "the writer's appends are whole within milliseconds";

  std::string problems;
  std::map<std::string, std::string> users;
  for (const char* f : {"USER.BBS", "USER.PRG"}) {
    std::string rest;
    const std::string bytes = bed.dir.Read(f);
    for (const Found& r : RecordsOf(bytes, &rest)) {
      if (users.count(NameOf(r))) problems += " " + NameOf(r) + " twice;";
      users[NameOf(r)] = r.image;
    }
    if (!rest.empty()) problems += " stray bytes in " + std::string(f) + ";";
  }
  int lost = 0;
  if (users.size() != size_t(kTrialUsers) + writer.appended.size()) {
    problems += " " + std::to_string(users.size()) + " users;";
    ++lost;
  }
  for (const std::string& name : writer.appended)
    if (!users.count(name)) {
      problems += " " + name + " not appended;";
      ++lost;
    }
  for (const auto& [name, value] : writer.last)
    if (!users.count(name) || users.at(name).substr(kOtherOff, 8) != value) {
      problems += " " + name + " lost " + value + ";";
      ++lost;
    }
  EXPECT_EQ(problems, "") << NameOf(op) << ", trial " << seed << (ran ? ", finished" : ", refused");
  fig.lost += lost;
  return lost;
}

TEST(ReplaceWindow, RandomTrialsWithAWriterEveryFewMillisecondsLoseNoWrite) {
  int purges = 20, saves = 200;
  if (const char* n = std::getenv("TAV_REPLACE_TRIALS")) std::sscanf(n, "%d,%d", &purges, &saves);
  std::atomic<int> counter{0};
  TrialFigures figures[2];
  const auto start = std::chrono::steady_clock::now();
  // Mixed, so both see the same machine.
  std::vector<Operation> schedule(size_t(purges), Operation::kPurge);
  schedule.insert(schedule.end(), size_t(saves), Operation::kSortedSave);
  std::shuffle(schedule.begin(), schedule.end(), std::mt19937(17));
  for (size_t i = 0; i < schedule.size(); ++i)
    Trial(schedule[i], uint32_t(1000 + i), figures[schedule[i] == Operation::kPurge ? 0 : 1], counter);
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int k = 0; k < 2; ++k) {
    const TrialFigures& f = figures[k];
    std::printf(
        "[trials] %s: %d runs, %d finished, %d refused at the last look; %d writes; %d runs "
        "carried %lld record(s) written after the pass; %d write(s) lost\n",
        k == 0 ? "purge" : "sorted save", f.runs, f.finished, f.runs - f.finished, f.writes,
        f.withCarry, (long long)f.carried, f.lost);
  }
  std::printf("[trials] %.1f s\n", s);
}

// --- the window left -----------------------------------------------------

std::chrono::steady_clock::time_point gRenamed;
void NoteTheRename(fault::Op op, const char*, const char* to) {
  const std::string t = to ? to : "";
  if (op == fault::Op::kRename && t.size() > 9 && t.compare(t.size() - 9, 9, "/USER.BBS") == 0)
    gRenamed = std::chrono::steady_clock::now();
}

class LookTime : public maint::SilentProgress {
 public:
  void LateWritesCarried(int64_t, int64_t) override { looked = std::chrono::steady_clock::now(); }
  std::chrono::steady_clock::time_point looked;
};

// A program that opened the user file before the rename and keeps it open
// writes to the old file: what it writes before the look at the old file
// ends is carried, later writes stay in the backup. The time from the
// rename to the end of that look, on TAV_WINDOW_RECORDS users (20,000 by
// default) of 460 bytes.
TEST(ReplaceWindow, TheWindowLeftIsMeasured) {
  int records = 20000;
  if (const char* n = std::getenv("TAV_WINDOW_RECORDS")) records = std::atoi(n);
  for (Operation op : {Operation::kPurge, Operation::kSortedSave}) {
    std::vector<double> ms;
    for (int round = 0; round < 5; ++round) {
      fixture::PurgeBed bed;
      {
        std::vector<UserRecord> users;
        users.reserve(size_t(records));
        for (int i = 0; i < records; ++i) {
          char name[24];
          std::snprintf(name, sizeof name, "Window %06d", records - i);
          users.push_back(fixture::PurgeUser(name, uint16_t(i), 100, i % 5 == 4 ? 1 : 0));
        }
        fixture::WriteUserFile(bed.Path("USER.BBS"), users);
      }
      LookTime progress;
      fault::Observe(&NoteTheRename);
      if (op == Operation::kPurge) {
        ASSERT_TRUE(bed.Run(progress).ran());
      } else {
        maint::SortRequest q;
        q.userPath = bed.base + ".BBS";
        q.primary = kLastName;
        maint::SaveSortedRequest s;
        s.base = bed.base;
        s.systemPath = bed.input.systemPath;
        s.order = maint::BuildSortOrder(q, progress).order;
        ASSERT_TRUE(maint::SaveSorted(s, progress).ran());
      }
      fault::Observe(nullptr);
      ms.push_back(std::chrono::duration<double, std::milli>(progress.looked - gRenamed).count());
    }
    std::sort(ms.begin(), ms.end());
    EXPECT_GT(ms[2], 0.0);
    std::printf(
        "[window] %s of %d users: the look at the old file ends %.2f ms after the rename "
        "(median of 5, %.2f..%.2f); a writer holding the old file open loses what it writes "
        "later\n",
        NameOf(op), records, ms[2], ms.front(), ms.back());
  }
}

#endif

}  // namespace
}  // namespace tav::crash
