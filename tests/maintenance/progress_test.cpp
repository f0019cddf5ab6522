// The one way from a whole-file engine to its caller: the checks before the
// lock come first and are told through the Progress (a refusal, or
// ChecksPassed, where the caller may still call the run off); Finished is
// told once the files are in place; the result carries the refusal and the
// file it names. The purge, the sorted save and the restore move alike.
#include "maintenance/progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/purge.h"
#include "maintenance/restore_move.h"
#include "maintenance/save_sorted.h"
#include "platform/durable.h"
#include "support/purge_fixture.h"
#include "support/restore_fixture.h"
#include "support/sort_fixture.h"
#include "support/user_fixture.h"

namespace tav::maint {
namespace {

// What the caller heard, in order, and what it saw when the checks passed.
class Events : public Progress {
 public:
  bool ChecksPassed() override {
    seen.push_back("checks");
    lockFreeAtChecks = fs::WholeFileLock::TryTake(userPath).has_value();
    if (atChecks) atChecks();
    return !callOff;
  }
  void Refused(Refusal why, std::string_view detail) override {
    seen.push_back("refused " + std::to_string(int(why)) + " " + std::string(detail));
  }
  void Finished(Phase, uint32_t count) override {
    seen.push_back("finished " + std::to_string(count));
    if (atFinished) atFinished();
  }
  std::string userPath;  // the user file the engine works on
  bool callOff = false;
  bool lockFreeAtChecks = false;
  std::function<void()> atChecks, atFinished;
  std::vector<std::string> seen;
};

std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = fixture::ReadBytes(e.path().string());
  return files;
}

enum class Situation { kUserFileMissing, kNodeOnLine, kCalledOff, kRuns };

// One run of an engine in a situation: its outcome, the user file's path
// and whether every file stayed as it was.
struct Outcome {
  std::optional<Refusal> refused;
  std::string detail;
  std::string userPath;
  bool filesKept = false;
};

void Arrange(Situation s, const std::string& dir, Events& e) {
  e.userPath = dir + "/USER.BBS";
  if (s == Situation::kUserFileMissing) std::filesystem::remove(e.userPath);
  if (s == Situation::kNodeOnLine) fixture::WriteBytes(dir + "/ACTIVE3.BBS", "");
  e.callOff = s == Situation::kCalledOff;
}

struct Engine {
  const char* name;
  uint32_t count;  // what Finished tells for the run
  std::function<Outcome(Situation, Events&)> run;
};

const Engine kEngines[] = {
    {"purge", 1,
     [](Situation s, Events& e) {
       fixture::PurgeBed bed;
       bed.WriteUsers({fixture::PurgeUser("Sysop", 1, 100), fixture::PurgeUser("Gone", 2, 10, 1)});
       Arrange(s, bed.dir.path(), e);
       const auto before = Listing(bed.dir.path());
       const PurgeResult r = bed.Run(e);
       return Outcome{r.refused, r.detail, e.userPath, Listing(bed.dir.path()) == before};
     }},
    {"sorted save", 4,
     [](Situation s, Events& e) {
       fixture::SortBed bed;
       bed.WriteUsers(fixture::ReversedLastNames(4));
       Arrange(s, bed.dir.path(), e);
       const auto before = Listing(bed.dir.path());
       SaveSortedRequest q;
       q.base = bed.base;
       q.systemPath = bed.systemPath;
       q.order = {0, 3, 2, 1};
       const SaveSortedResult r = SaveSorted(q, e);
       return Outcome{r.refused, r.detail, e.userPath, Listing(bed.dir.path()) == before};
     }},
    {"restore move", 1,
     [](Situation s, Events& e) {
       fixture::RestoreBed bed;
       bed.WriteUsers({fixture::RestoreUser("Sysop", 0, 1)});
       bed.WritePurged({fixture::RestoreUser("Back", 4, 2), fixture::RestoreUser("Stays", 1, 3)});
       Arrange(s, bed.dir.path(), e);
       const auto before = Listing(bed.dir.path());
       const RestoreResult r = bed.Run(e);
       return Outcome{r.refused, r.detail, e.userPath, Listing(bed.dir.path()) == before};
     }},
};

std::string Told(Refusal why, const std::string& detail) {
  return "refused " + std::to_string(int(why)) + " " + detail;
}

TEST(EngineChannel, ChecksComeFirstThenTheCallerThenTheLockAndFinishedLast) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    {
      // The missing user file is looked for first, a node on line next;
      // either refusal comes before the caller hears that checks passed.
      Events e;
      const Outcome o = engine.run(Situation::kUserFileMissing, e);
      EXPECT_EQ(o.refused, Refusal::kUserFileMissing);
      EXPECT_EQ(o.detail, o.userPath);
      EXPECT_EQ(e.seen, std::vector<std::string>{Told(Refusal::kUserFileMissing, o.userPath)});
      EXPECT_TRUE(o.filesKept);
    }
    {
      Events e;
      const Outcome o = engine.run(Situation::kNodeOnLine, e);
      EXPECT_EQ(o.refused, Refusal::kNodeActive);
      EXPECT_EQ(o.detail, "");
      EXPECT_EQ(e.seen, std::vector<std::string>{Told(Refusal::kNodeActive, "")});
      EXPECT_TRUE(o.filesKept);
    }
    {
      // Told before the lock is taken and before any file is opened: a
      // caller may write its edit back there, or call the run off.
      Events e;
      const Outcome o = engine.run(Situation::kCalledOff, e);
      EXPECT_EQ(o.refused, Refusal::kCalledOff);
      EXPECT_EQ(e.seen, (std::vector<std::string>{"checks", Told(Refusal::kCalledOff, "")}));
      EXPECT_TRUE(e.lockFreeAtChecks);
      EXPECT_TRUE(o.filesKept);
    }
    {
      Events e;
      const Outcome o = engine.run(Situation::kRuns, e);
      EXPECT_FALSE(o.refused);
      EXPECT_EQ(o.detail, "");
      EXPECT_EQ(e.seen,
                (std::vector<std::string>{"checks", "finished " + std::to_string(engine.count)}));
      EXPECT_TRUE(e.lockFreeAtChecks);
      EXPECT_FALSE(o.filesKept);
    }
  }
}

// The purge's report stands before its end line: when Finished is told the
// files are in place and the log has the purged user's line, not the end.
TEST(EngineChannel, ThePurgeTellsFinishedBeforeItsEndLine) {
  fixture::PurgeBed bed;
  bed.WriteUsers({fixture::PurgeUser("Sysop", 1, 100), fixture::PurgeUser("Gone", 2, 10, 1)});
  Events e;
  e.userPath = bed.base + ".BBS";
  std::string logThen, usersThen;
  e.atFinished = [&] {
    logThen = bed.dir.Read("TAV.LOG");
    usersThen = bed.dir.Read("USER.BBS");
  };
  ASSERT_TRUE(bed.Run(e).ran());
  EXPECT_NE(logThen.find("TAV  Gone"), std::string::npos) << logThen;
  EXPECT_EQ(logThen.find("End, purged"), std::string::npos) << logThen;
  EXPECT_EQ(usersThen.size(), 460u);  // the purged user is gone from the file
  EXPECT_NE(bed.dir.Read("TAV.LOG").find("End, purged 1 user(s)."), std::string::npos);
}

// The sorted save reads its order only once the caller heard the checks
// pass, so a caller may fit it to the file there.
TEST(EngineChannel, TheSortedSaveTakesTheOrderAsItStandsAfterTheChecks) {
  fixture::SortBed bed;
  const std::string old = bed.WriteUsers(fixture::ReversedLastNames(4));
  SaveSortedRequest q;
  q.base = bed.base;
  q.systemPath = bed.systemPath;
  q.order = {0, 1, 2, 3};
  Events e;
  e.userPath = bed.base + ".BBS";
  e.atChecks = [&] { q.order = {0, 3, 2, 1}; };
  ASSERT_TRUE(SaveSorted(q, e).ran());
  const std::string now = bed.UserBytes();
  for (int i : {1, 2, 3})
    EXPECT_EQ(fixture::RecordBytes(now, i), fixture::RecordBytes(old, 4 - i)) << i;
}

}  // namespace
}  // namespace tav::maint
