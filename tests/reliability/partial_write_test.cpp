// A write the disk completes only in part, at every write of each writer
// that appends to or rewrites a shared file in place: Ins, a record's
// write-back, a description and the purge's purged-users file. Afterwards
// the files it writes are as they were before the writer ran or as a run
// without the fault leaves them; never part of a record, an entry or an
// edit. (What a stopped purge leaves for the next start to repair is the
// crash harness's to judge.)
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "reliability/crash_harness.h"
#include "reliability/installation.h"
#include "support/doubles.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav::crash {
namespace {

#ifdef TAV_FAULT_INJECTION

std::vector<fault::Op> gOps;
void Note(fault::Op op, const char*, const char*) { gOps.push_back(op); }

struct Writer {
  const char* name;
  size_t layout;  // of Layouts()
  std::vector<std::string> files;  // those it writes
  std::function<void(const std::string& dir)> run;  // throws when it fails
};

UserStore StoreOn(const std::string& dir, int32_t record) {
  UserStore s;
  s.base = dir + "/USER";
  s.userPath = s.base + ".BBS";
  s.highestRecord = CountRecords(s, s.userPath);
  s.currentRecord = record;
  ReadRecord(s, record);
  return s;
}

const Writer kWriters[] = {
    {"Ins", 1, {"USER.BBS"},
     [](const std::string& dir) {
       UserStore s = StoreOn(dir, 0);
       FakeClock clock;
       clock.now = {2024, 6, 15, 12, 0, 0};
       if (!AppendNewRecord(s, {"General", "Uploads", 10, 0}, clock))
         throw std::runtime_error("no record appended");
     }},
    {"a record's write-back", 1, {"USER.BBS"},
     [](const std::string& dir) {
       UserStore s = StoreOn(dir, 2);
       // A field near the start of the image and one near its end.
       s.rec.SetCity("Elsewhere");
       s.rec.SetUpFiles(4321);
       s.recordModified = true;
       WriteRecord(s);
     }},
    {"a description", 0, {"USER.EXT", "USER.BBS"},
     [](const std::string& dir) {
       if (RunOperation(Operation::kAddDescription, dir) != 0)
         throw std::runtime_error("no description stored");
     }},
    {"the purged-users file of a purge", 1, {"USER.PRG", "USER.BBS"},
     [](const std::string& dir) {
       if (RunOperation(Operation::kPurge, dir) != 0) throw std::runtime_error("no purge");
     }},
};

TEST(PartialWrite, EveryWriterIsCutBackToWhereItBegan) {
  for (const Writer& w : kWriters) {
    for (uint64_t k : {uint64_t(1), fault::kHalf}) {
      SCOPED_TRACE(std::string(w.name) + (k == 1 ? ", one byte written" : ", half written"));
      fixture::TempDir dir;
      Build(dir.path(), Layouts()[w.layout]);
      const Files before = ReadFiles(dir.path());
      gOps.clear();
      fault::Disarm();
      fault::Observe(&Note);
      EXPECT_NO_THROW(w.run(dir.path()));
      fault::Observe(nullptr);
      const std::vector<fault::Op> ops = gOps;
      const Files after = ReadFiles(dir.path());
      int writes = 0;
      for (uint64_t n = 1; n <= ops.size(); ++n) {
        if (ops[n - 1] != fault::Op::kWrite) continue;
        ++writes;
        PutFiles(dir.path(), before);
        fault::Arm(n, fault::Action::kPartialWrite, k);
        bool failed = false;
        try {
          w.run(dir.path());
        } catch (...) {
          failed = true;
        }
        fault::Disarm();
        EXPECT_TRUE(failed) << "partial write at " << n;
        const Files now = ReadFiles(dir.path());
        for (const std::string& name : w.files) {
          ASSERT_TRUE(now.count(name)) << name << " went after a partial write at " << n;
          const std::string& bytes = now.at(name);
          EXPECT_TRUE(bytes == before.at(name) || bytes == after.at(name))
              << name << " after a partial write at operation " << n << ": " << bytes.size()
              << " bytes, " << before.at(name).size() << " before, " << after.at(name).size()
              << " after";
        }
      }
      EXPECT_GT(writes, 0);
    }
  }
}

#endif

}  // namespace
}  // namespace tav::crash
