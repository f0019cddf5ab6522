// Other processes at work while a whole-file operation runs: a second tav,
// a node logging on, the host appending a new user, the BBS changing a
// record. The operation is stopped just before each of its durable
// operations in turn while the other process acts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "maintenance/global_keys.h"
#include "maintenance/progress.h"
#include "platform/le.h"
#include "reliability/crash_harness.h"
#include "reliability/file_checks.h"
#include "reliability/installation.h"
#include "support/purge_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav::crash {
namespace {

#ifdef TAV_FAULT_INJECTION

using maint::Refusal;

// Five hundred bytes a record, purged users at the same stride, descriptions
// and an old backup.
const Layout& Bed() { return Layouts()[1]; }
constexpr int kL = 500;

constexpr Operation kWholeFile[] = {Operation::kPurge, Operation::kSortedSave,
                                    Operation::kRestoreMove, Operation::kGlobalKeys};

Files WithoutLog(Files f) {
  f.erase("TAV.LOG");
  return f;
}

// The names of the files that differ (or stand in only one of the two).
std::string Differing(const Files& a, const Files& b) {
  std::string out;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) out += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += " " + name;
  return out;
}

std::function<int()> Body(Operation op, const std::string& dir) {
  return [op, dir] { return RunOperation(op, dir); };
}

// The files a run of `op` alone leaves, as a user sees them.
std::string AloneCanonical(Operation op) {
  fixture::TempDir d;
  Build(d.path(), Bed());
  EXPECT_EQ(RunInChild(d.path(), {}, Body(op, d.path())).code, 0);
  return Canonical(ReadFiles(d.path()));
}

uint64_t OperationsOf(Operation op) {
  fixture::TempDir d;
  Build(d.path(), Bed());
  return RunInChild(d.path(), {}, Body(op, d.path())).ops.size();
}

TEST(Concurrency, ASecondWholeFileOperationRefusesBusyAndChangesNothing) {
  for (Operation first : kWholeFile) {
    const std::string alone = AloneCanonical(first);
    for (Operation second : kWholeFile) {
      const std::string what = std::string(NameOf(second)) + " during " + NameOf(first);
      fixture::TempDir d;
      Build(d.path(), Bed());
      int code = -1, refusal = -1;
      Files before, after;
      const ChildRun run = RunInChild(d.path(), {}, Body(first, d.path()), 1, [&] {
        before = WithoutLog(ReadFiles(d.path()));
        code = RunOperation(second, d.path(), &refusal);
        after = WithoutLog(ReadFiles(d.path()));
      });
      EXPECT_EQ(code, 2) << what;
      EXPECT_EQ(refusal, int(Refusal::kBusy)) << what;
      EXPECT_EQ(Differing(after, before), "") << what;
      EXPECT_EQ(run.code, 0) << what;
      EXPECT_EQ(Canonical(ReadFiles(d.path())), alone) << what;
    }
  }
}

// A node that comes on line after the last look, while the replace makes
// the backup and flushes the directory, is not seen: that window is the
// replace's own operations, from the link that keeps the backup to the
// rename of the new file.
TEST(Concurrency, ANodeComingOnLineBeforeTheReplaceAbandonsPurgeAndSortedSave) {
  for (Operation op : {Operation::kPurge, Operation::kSortedSave}) {
    fixture::TempDir probe;
    Build(probe.path(), Bed());
    const ChildRun clean = RunInChild(probe.path(), {}, Body(op, probe.path()));
    // Up to the link that keeps the old user file as the backup.
    uint64_t replace = 0;
    for (const OpRecord& r : clean.ops)
      if (!replace && (r.op == fault::Op::kLink || r.op == fault::Op::kRename) &&
          (r.path == "USER.BBS" || r.path2 == "USER.BBS"))
        replace = r.seq;
    ASSERT_GT(replace, 0u);
    uint64_t renamed = 0;
    for (const OpRecord& r : clean.ops)
      if (r.op == fault::Op::kRename && r.path2 == "USER.BBS") renamed = r.seq;
    std::printf("[window] %s: a node coming on line at operations %llu..%llu of %zu is not seen\n",
                NameOf(op), (unsigned long long)replace, (unsigned long long)renamed,
                clean.ops.size());
    for (uint64_t k = 1; k < replace; ++k) {
      const std::string what =
          std::string(NameOf(op)) + ", node on line at operation " + std::to_string(k);
      fixture::TempDir d;
      Build(d.path(), Bed());
      const Files original = WithoutLog(ReadFiles(d.path()));
      const ChildRun run = RunInChild(d.path(), {}, Body(op, d.path()), k,
                                      [&] { fixture::WriteBytes(d.path() + "/ACTIVE3.BBS", ""); });
      EXPECT_EQ(run.code, 2) << what;
      Files now = WithoutLog(ReadFiles(d.path()));
      now.erase("ACTIVE3.BBS");
      EXPECT_EQ(Differing(now, original), "") << what;
    }
  }
}

// A whole new user at the end of the user file, as the host writes it.
void HostAppends(const std::string& dir, const char* name) {
  UserRecord u = fixture::MakeUser(name, kL);
  std::string rec(reinterpret_cast<const char*>(u.bytes.data()), UserRecord::kSize);
  rec += std::string(kL - UserRecord::kSize, 'h');
  const int fd = ::open((dir + "/USER.BBS").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, rec.data(), rec.size()), ssize_t(rec.size()));
  ::close(fd);
}

TEST(Concurrency, TheHostAppendingAUserDuringAPurgeSortedSaveOrRestoreMoveLosesNoOne) {
  for (Operation op : {Operation::kRestoreMove, Operation::kSortedSave, Operation::kPurge}) {
    const uint64_t total = OperationsOf(op);
    for (uint64_t k = 1; k <= total; ++k) {
      const std::string what =
          std::string(NameOf(op)) + ", host appends at operation " + std::to_string(k);
      fixture::TempDir d;
      Build(d.path(), Bed());
      std::map<std::string, int> expected;
      for (const char* f : {"USER.BBS", "USER.PRG"})
        for (const Found& r : RecordsOf(ReadFiles(d.path())[f])) expected[NameOf(r)] = 1;
      expected["Host New"] = 1;
      const ChildRun run = RunInChild(d.path(), {}, Body(op, d.path()), k,
                                      [&] { HostAppends(d.path(), "Host New"); });
      EXPECT_TRUE(run.code == 0 || run.code == 2) << what << ": " << run.code;
      std::map<std::string, int> seen;
      const Files now = ReadFiles(d.path());
      for (const char* f : {"USER.BBS", "USER.PRG"}) {
        std::string rest;
        for (const Found& r : RecordsOf(now.count(f) ? now.at(f) : "", &rest)) ++seen[NameOf(r)];
        EXPECT_EQ(rest, "") << what << ": " << f;
      }
      EXPECT_EQ(seen, expected) << what;
    }
  }
}

// Bytes 300..303 of a record: a field the key processing does not touch.
constexpr int kOtherOff = 300;

TEST(Concurrency, KeyProcessingKeepsWhatAnotherWriterChangesInTheSameRecords) {
  const uint64_t total = OperationsOf(Operation::kGlobalKeys);
  ASSERT_GT(total, 1u);
  std::string alone;
  {
    fixture::TempDir d;
    Build(d.path(), Bed());
    ASSERT_EQ(RunOperation(Operation::kGlobalKeys, d.path()), 0);
    alone = fixture::ReadBytes(d.path() + "/USER.BBS");
  }
  for (uint64_t k = 1; k <= total; ++k) {
    fixture::TempDir d;
    Build(d.path(), Bed());
    const std::string path = d.path() + "/USER.BBS";
    const size_t records = fixture::ReadBytes(path).size() / kL;
    const ChildRun run = RunInChild(d.path(), {}, Body(Operation::kGlobalKeys, d.path()), k, [&] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      for (size_t i = 0; i < records; ++i) {
        const char v[4] = {'B', 'B', 'S', char('0' + i)};
        ASSERT_EQ(::pwrite(fd, v, 4, off_t(i * kL + kOtherOff)), 4);
      }
      ::close(fd);
    });
    ASSERT_EQ(run.code, 0);
    const std::string after = fixture::ReadBytes(path);
    for (size_t i = 0; i < records; ++i) {
      EXPECT_EQ(after.substr(i * kL + kOtherOff, 4), std::string("BBS") + char('0' + i))
          << "record " << i << ", writer at operation " << k;
      EXPECT_EQ(after.substr(i * kL + 196, 4), alone.substr(i * kL + 196, 4))
          << "Keys of record " << i << ", writer at operation " << k;
    }
  }
}

// The one window left: the Keys of the records of one read block are read
// together and each written back on its own, so a change the BBS makes to
// a record's Keys between the block's read and that record's write is
// overwritten. Measured here on a file of one full block.
TEST(Concurrency, KeyProcessingWindowIsMeasured) {
  fixture::TempDir d;
  std::vector<UserRecord> users;
  for (int i = 0; i < 2000; ++i) {
    UserRecord u = fixture::PurgeUser("User " + std::to_string(i), uint16_t(i + 1), 10, 0, 100,
                                      fixture::DateStamp(2024, 6, 1), kL);
    users.push_back(u);
  }
  fixture::WriteUserFile(d.path() + "/USER.BBS", users, kL);
  maint::GlobalKeysRequest q;
  q.base = d.path() + "/USER";
  q.levels = {10};
  q.actions[0] = maint::kKeySet;
  maint::SilentProgress silent;
  const auto start = std::chrono::steady_clock::now();
  const maint::GlobalKeysResult r = maint::ProcessKeySettings(q, silent);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.changed, 2000u);
  std::printf(
      "[window] key processing: %u records read as one block and written back one by "
      "one in %.2f ms (%.1f us a record): a Keys change by another writer inside that "
      "time is overwritten\n",
      r.changed, ms, ms * 1000.0 / r.changed);
}

#endif

}  // namespace
}  // namespace tav::crash
