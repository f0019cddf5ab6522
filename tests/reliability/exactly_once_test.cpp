// A kill or a power loss at any durable operation of the purge or the
// restore move, then the repair the next start makes, then the operation
// run again: every user stands exactly once in the user file and the
// purged-users file together, and the log claims no purge that did not
// happen (a completed run's "!" lines are the users it added to the
// purged-users file; a stopped run's lines end with the stop line).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fault_injection.h"
#include "reliability/crash_harness.h"
#include "reliability/file_checks.h"
#include "reliability/installation.h"
#include "reliability/operation_fixture.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav::crash {
namespace {

#ifdef TAV_FAULT_INJECTION

constexpr size_t kStampLength = 22;  // " dd Mon hh:mm:ss TAV  " between tag and text
const std::string kBegin = "Begin, purging user base.";
const std::string kStopped = "Purge stopped, nobody was purged.";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

std::multiset<std::string> NamesIn(const Files& files, const char* name) {
  std::multiset<std::string> out;
  auto f = files.find(name);
  if (f != files.end())
    for (const Found& r : RecordsOf(f->second)) out.insert(NameOf(r));
  return out;
}

// What is wrong with the log of the purges run on `original` that left
// `now`: each run opens with its begin line and ends with an end line or
// the stop line, and the "!" lines of the runs that ended are exactly the
// users the purged-users file gained.
std::vector<std::string> LogProblems(const Files& original, const Files& now) {
  std::vector<std::string> problems;
  auto log = now.find("TAV.LOG");
  const std::vector<std::string> lines = log == now.end() ? std::vector<std::string>{}
                                                          : Lines(log->second);
  bool open = false;
  std::vector<std::string> names;  // "!" lines of the open run
  std::multiset<std::string> claimed;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (line.size() < 1 + kStampLength) {
      problems.push_back("not a log line: " + line);
      continue;
    }
    const char tag = line[0];
    const std::string text = line.substr(1 + kStampLength);
    if (tag == '!') {
      if (!open) problems.push_back("a \"!\" line outside a run: " + text);
      std::string name = text.substr(0, 36);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      names.push_back(name);
    } else if (text == kBegin) {
      if (open) problems.push_back("a run without its end or stop line");
      open = true;
      names.clear();
    } else if (text == kStopped) {
      open = false;
      names.clear();
    } else if (text.starts_with("End, ")) {
      if (!open) problems.push_back("an end line outside a run: " + text);
      const size_t count = text == "End, no users purged." ? 0 : std::stoul(text.substr(11));
      if (count != names.size())
        problems.push_back(text + " after " + std::to_string(names.size()) + " \"!\" line(s)");
      claimed.insert(names.begin(), names.end());
      open = false;
      names.clear();
    }
  }
  if (open) problems.push_back("the last run has neither its end nor its stop line");
  std::multiset<std::string> added = NamesIn(now, "USER.PRG");
  for (const std::string& n : NamesIn(original, "USER.PRG")) {
    auto i = added.find(n);
    if (i != added.end()) added.erase(i);
  }
  if (claimed != added) {
    std::string c, a;
    for (const std::string& n : claimed) c += " [" + n + "]";
    for (const std::string& n : added) a += " [" + n + "]";
    problems.push_back("logged as purged:" + c + "; added to the purged-users file:" + a);
  }
  return problems;
}


// The leftovers an interrupted run may leave; none stands after the repair.
std::vector<std::string> Leftovers(const Files& files) {
  std::vector<std::string> out;
  for (const char* name : {"USER.U$$", "USER.E$$", "USER.P$$", "USER.J$$"})
    if (files.count(name)) out.push_back(name);
  return out;
}

class ExactlyOnce : public OperationOnLayout {
 protected:

  struct Clean {
    size_t ops = 0;
    std::string canonical;
    int code = 0;
  };
  Clean CleanRun(bool noHardLinks) {
    Reset();
    const ChildRun run = RunInChild(dir_.path(), {0, fault::Action::kNone, noHardLinks}, Body());
    Clean c{run.ops.size(), Canonical(ReadFiles(dir_.path())), run.code};
    EXPECT_EQ(c.code, 0);
    return c;
  }

  // After a stop: the repair, then the operation run again.
  void Check(const Clean& clean, const std::string& what) {
    const CheckOptions once{op_, false, true};
    Recover(dir_.path());
    Files now = ReadFiles(dir_.path());
    EXPECT_EQ(Join(Problems(original_, now, once)), "") << what << ", after the repair";
    EXPECT_EQ(Join(Leftovers(now)), "") << what << ", after the repair";
    if (op_ == Operation::kPurge) {
      EXPECT_EQ(Join(LogProblems(original_, now)), "") << what << ", after the repair";
    }

    const ChildRun again = RunInChild(dir_.path(), {}, Body());
    EXPECT_EQ(again.code, clean.code) << what << ", run again";
    now = ReadFiles(dir_.path());
    EXPECT_EQ(Join(Problems(original_, now, once)), "") << what << ", run again";
    EXPECT_EQ(Canonical(now), clean.canonical) << what << ", run again";
    if (op_ == Operation::kPurge) {
      EXPECT_EQ(Join(LogProblems(original_, now)), "") << what << ", run again";
    }
  }
};

TEST_P(ExactlyOnce, AfterAKillAtAnyOperation) {
  for (bool noHardLinks : {false, true}) {
    const Clean clean = CleanRun(noHardLinks);
    for (uint64_t n = 1; n <= clean.ops; ++n) {
      const std::string what =
          "kill at " + std::to_string(n) + (noHardLinks ? " without hard links" : "");
      Reset();
      const ChildRun run = RunInChild(dir_.path(), {n, fault::Action::kKill, noHardLinks}, Body());
      ASSERT_EQ(run.code, 137) << what;
      Check(clean, what);
    }
  }
}

TEST_P(ExactlyOnce, AfterAPowerLossAtAnyOperation) {
  for (bool noHardLinks : {false, true}) {
    const Clean clean = CleanRun(noHardLinks);
    for (uint64_t n = 1; n <= clean.ops + 1; ++n) {
      Reset();
      const bool last = n > clean.ops;
      const ChildRun run =
          RunInChild(dir_.path(), {last ? 0 : n, fault::Action::kKill, noHardLinks}, Body());
      const std::vector<Files> lost = PowerLossStates(run, dir_.path(), last ? 0 : n);
      for (size_t k = 0; k < lost.size(); ++k) {
        const std::string what = "power loss at " + std::to_string(n) + ", " +
                                 std::to_string(k) + " directory change(s) undone" +
                                 (noHardLinks ? ", no hard links" : "");
        PutFiles(dir_.path(), lost[k]);
        Check(clean, what);
      }
    }
  }
}

// The restore move needs a purged-users file to take users from, and
// refuses a user file whose last record stays partial.
std::vector<std::tuple<Operation, size_t>> Cases() {
  std::vector<std::tuple<Operation, size_t>> out;
  for (size_t i = 0; i < Layouts().size(); ++i) {
    out.emplace_back(Operation::kPurge, i);
    if (Layouts()[i].purged != Purged::kAbsent && !Layouts()[i].partialTail)
      out.emplace_back(Operation::kRestoreMove, i);
  }
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Operation, size_t>>& info) {
  return std::string(std::get<0>(info.param) == Operation::kPurge ? "Purge" : "RestoreMove") +
         "_Layout" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(PurgeAndRestoreMove, ExactlyOnce, ::testing::ValuesIn(Cases()), CaseName);


// Through the built program, as cron runs it: `tav /p` killed at each of
// its durable operations, then `tav /p` again. The second start repairs
// what the first left and says each leftover it removed or put in place on
// standard error; every user then stands once.
TEST(ExactlyOnceBinary, TheNextStartRepairsAKilledPurgeAndSaysWhatItDid) {
  fixture::TempDir dir;
  fixture::InstallSpec spec;
  spec.hostDir = dir.path() + "/";
  spec.users = fixture::SlottedUsers();
  spec.users.push_back(fixture::MakeUser("Gone Away"));
  spec.users.back().SetStatus(1);
  spec.users.push_back(fixture::MakeUser("Also Gone"));
  spec.users.back().SetStatus(1);
  fixture::WriteInstallation(dir.path(), spec);
  const Files original = ReadFiles(dir.path());
  int killed = 0;
  for (int n = 1;; ++n) {
    const std::string what = "kill at " + std::to_string(n);
    PutFiles(dir.path(), original);
    const fixture::RunResult first = fixture::RunBinary(
        TAV_BINARY, {"/p"}, dir.path(),
        {{"TAV_FAULT_AT", std::to_string(n)}, {"TAV_FAULT_ACTION", "kill"}});
    if (first.exitCode != 137) {
      EXPECT_EQ(first.exitCode, 0) << what << first.out;
      break;
    }
    ++killed;
    std::set<std::string> left;
    for (const std::string& name : Leftovers(ReadFiles(dir.path()))) left.insert(name);
    const fixture::RunResult second = fixture::RunBinary(TAV_BINARY, {"/p"}, dir.path());
    EXPECT_EQ(second.exitCode, 0) << what << second.out;
    std::set<std::string> said;
    size_t at = 0;
    while (at < second.err.size()) {
      const std::string line = second.err.substr(at, second.err.find('\n', at) - at);
      at += line.size() + 1;
      const size_t sp = line.find(' ', 5);
      ASSERT_TRUE(line.starts_with("tav: ") && sp != std::string::npos) << what << ": " << line;
      said.insert(line.substr(5, sp - 5));
      const std::string rest = line.substr(sp);
      EXPECT_TRUE(rest == " removed, left by an interrupted purge." ||
                  rest == " put in place, left by an interrupted purge.")
          << what << ": " << line;
    }
    EXPECT_EQ(said, left) << what;
    const Files now = ReadFiles(dir.path());
    std::multiset<std::string> all = NamesIn(now, "USER.BBS");
    for (const std::string& name : NamesIn(now, "USER.PRG")) all.insert(name);
    EXPECT_EQ(all, (std::multiset<std::string>{"Sysop Person", "Ann Example", "Bob Tester",
                                               "Gone Away", "Also Gone"}))
        << what;
    EXPECT_EQ(Join(Leftovers(now)), "") << what;
  }
  EXPECT_GT(killed, 10);
}

#endif

}  // namespace
}  // namespace tav::crash
