// Every durable operation of every whole-file operation, on every layout of
// the table, is a point at which the process is killed, the power fails, or
// the disk reports an error; the files must stay whole and keep every record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <tuple>

#include "platform/fault_injection.h"
#include "reliability/crash_harness.h"
#include "reliability/file_checks.h"
#include "reliability/installation.h"
#include "reliability/operation_fixture.h"
#include "support/run_binary.h"

namespace tav::crash {
namespace {

#ifdef TAV_FAULT_INJECTION

using fault::Op;

// Operations 1..N-1 done and N not: whether the files may then hold a record
// twice. The purge appends its purged users to the purged-users file before
// the user file without them replaces the old one; the restore move appends
// the restored users to the user file before the purged-users file without
// them replaces the old one.
// After a power loss the replace that closes the window stands only once the
// directory flush after it has been made.
struct Window {
  uint64_t open = 0, close = 0;  // duplicates allowed when open < N <= close
  uint64_t durableClose = 0;     // the directory flush after `close`
  bool Holds(uint64_t n, bool powerLoss) const {
    return open != 0 && open < n && n <= (powerLoss ? durableClose : close);
  }
};

Window WindowOf(Operation op, const std::vector<OpRecord>& clean) {
  Window w;
  for (const OpRecord& r : clean) {
    if (op == Operation::kPurge) {
      if (!w.open && r.op == Op::kWrite && (r.path == "USER.PRG" || r.path == "USER.P$$"))
        w.open = r.seq;
      if (w.open && r.op == Op::kRename && r.path2 == "USER.BBS") w.close = r.seq;
    } else if (op == Operation::kRestoreMove) {
      if (!w.open && r.op == Op::kWrite && r.path == "USER.BBS") w.open = r.seq;
      if (w.open && !w.close &&
          ((r.op == Op::kRename && r.path2 == "USER.PRG") ||
           (r.op == Op::kDelete && r.path == "USER.PRG")))
        w.close = r.seq;
    }
  }
  if (!w.close) w.open = 0;
  for (const OpRecord& r : clean)
    if (w.close && !w.durableClose && r.seq > w.close && r.dirFlush) w.durableClose = r.seq;
  if (!w.durableClose) w.durableClose = clean.size() + 1;
  return w;
}

// The first operation that changes a file the installation started with
// (the log aside): an error before it must leave them all as they were.
uint64_t FirstChange(const std::vector<OpRecord>& clean, const Files& original) {
  auto orig = [&](const std::string& n) { return n != "TAV.LOG" && original.count(n) > 0; };
  for (const OpRecord& r : clean) {
    switch (r.op) {
      case Op::kWrite:
      case Op::kTruncate:
      case Op::kDelete:
        if (orig(r.path)) return r.seq;
        break;
      case Op::kRename:
        if (orig(r.path) || orig(r.path2)) return r.seq;
        break;
      case Op::kLink:
        if (orig(r.path2)) return r.seq;
        break;
      default:
        break;
    }
  }
  return clean.size() + 1;
}


Files WithoutLog(Files f) {
  f.erase("TAV.LOG");
  return f;
}

class CrashInjection : public OperationOnLayout {
 protected:

  struct Clean {
    std::vector<OpRecord> ops;
    std::string canonical;
    Window window;
    uint64_t firstChange = 0;
    int code = 0;
  };
  Clean CleanRun(bool noHardLinks) {
    Reset();
    Clean c;
    const ChildRun run = RunInChild(dir_.path(), {0, fault::Action::kNone, noHardLinks}, Body());
    c.code = run.code;
    c.ops = run.ops;
    c.canonical = Canonical(ReadFiles(dir_.path()));
    c.window = WindowOf(op_, run.ops);
    c.firstChange = FirstChange(run.ops, original_);
    // TAV_CRASH_TRACE=1 lists the operations of each clean run.
    if (std::getenv("TAV_CRASH_TRACE"))
      for (const OpRecord& r : run.ops)
        std::printf("  %llu op%d %s %s%s\n", (unsigned long long)r.seq, int(r.op), r.path.c_str(),
                    r.path2.c_str(), r.dirFlush ? " (directory)" : "");
    EXPECT_TRUE(Problems(original_, ReadFiles(dir_.path()), {op_}).empty());
    return c;
  }

  // The checks on the files after a stop at `n`, after the repair the next
  // start makes, and after the operation is run again.
  void CheckAfterStop(const Clean& clean, uint64_t n, const std::string& what,
                      bool powerLoss = false) {
    const bool inWindow = clean.window.Holds(n, powerLoss);
    CheckOptions options{op_, inWindow, false};
    EXPECT_EQ(Join(Problems(original_, ReadFiles(dir_.path()), options)), "") << what;
    options.descriptions = true;
    Recover(dir_.path());
    EXPECT_EQ(Join(Problems(original_, ReadFiles(dir_.path()), options)), "")
        << what << ", after the repair";
    if (inWindow) return;
    const ChildRun again = RunInChild(dir_.path(), {}, Body());
    EXPECT_EQ(again.code, clean.code) << what << ", run again";
    const Files after = ReadFiles(dir_.path());
    EXPECT_EQ(Canonical(after), clean.canonical) << what << ", run again";
    EXPECT_EQ(Join(Temporaries(original_, after)), "") << what << ", run again";
  }

  void InjectErrors(std::initializer_list<fault::Action> actions, const char* kind);
};

TEST_P(CrashInjection, AKillAtAnyOperationLosesNothingAndTheNextRunFinishes) {
  uint64_t points = 0;
  for (bool noHardLinks : {false, true}) {
    const Clean clean = CleanRun(noHardLinks);
    for (uint64_t n = 1; n <= clean.ops.size(); ++n, ++points) {
      const std::string what =
          std::string("kill at ") + std::to_string(n) + (noHardLinks ? " without hard links" : "");
      Reset();
      const ChildRun run = RunInChild(dir_.path(), {n, fault::Action::kKill, noHardLinks}, Body());
      ASSERT_EQ(run.code, 137) << what;
      ASSERT_EQ(run.ops.size(), n) << what;
      CheckAfterStop(clean, n, what);
    }
  }
  std::printf("[points] %s / %s: kill %llu\n", NameOf(op_), layout_.name,
              (unsigned long long)points);
}

TEST_P(CrashInjection, APowerLossAtAnyOperationLosesNothing) {
  uint64_t points = 0, states = 0;
  for (bool noHardLinks : {false, true}) {
    const Clean clean = CleanRun(noHardLinks);
    // n = ops + 1: the power fails just after a run that ended.
    for (uint64_t n = 1; n <= clean.ops.size() + 1; ++n, ++points) {
      Reset();
      const bool last = n > clean.ops.size();
      const ChildRun run =
          RunInChild(dir_.path(), {last ? 0 : n, fault::Action::kKill, noHardLinks}, Body());
      const std::vector<Files> lost = PowerLossStates(run, dir_.path(), last ? 0 : n);
      for (size_t k = 0; k < lost.size(); ++k, ++states) {
        const std::string what = "power loss at " + std::to_string(n) + ", " + std::to_string(k) +
                                 " directory change(s) undone" +
                                 (noHardLinks ? ", no hard links" : "");
        PutFiles(dir_.path(), lost[k]);
        CheckAfterStop(clean, n, what, true);
      }
    }
  }
  std::printf("[points] %s / %s: power loss %llu points, %llu states\n", NameOf(op_), layout_.name,
              (unsigned long long)points, (unsigned long long)states);
}

// Each action at every operation it acts on (a partial write at every
// write, the others at every operation): the error is reported, and the
// files are as they were or the next run finishes.
void CrashInjection::InjectErrors(std::initializer_list<fault::Action> actions, const char* kind) {
  uint64_t points = 0;
  for (bool noHardLinks : {false, true}) {
    const Clean clean = CleanRun(noHardLinks);
    for (fault::Action action : actions) {
      for (uint64_t n = 1; n <= clean.ops.size(); ++n, ++points) {
        if (action == fault::Action::kPartialWrite && clean.ops[n - 1].op != Op::kWrite) continue;
        // The operation that fails: the one at n, or the first flush from n on.
        uint64_t fails = n;
        if (action == fault::Action::kFlushError) {
          fails = 0;
          for (const OpRecord& r : clean.ops)
            if (r.seq >= n && r.op == Op::kFlush) {
              fails = r.seq;
              break;
            }
          if (fails == 0) continue;
        }
        const char* name = action == fault::Action::kDiskFull       ? "disk full"
                           : action == fault::Action::kPartialWrite ? "partial write"
                                                                    : "flush error";
        const std::string what = std::string(name) + " at " + std::to_string(fails) +
                                 (noHardLinks ? " without hard links" : "");
        Reset();
        const ChildRun run = RunInChild(dir_.path(), {n, action, noHardLinks}, Body());
        const OpRecord& failing = clean.ops[fails - 1];
        if (run.code == 0 && failing.op == Op::kLink) {
          // A refused link is taken for a file system without hard links,
          // and the other way round gives the same files.
          EXPECT_EQ(Canonical(ReadFiles(dir_.path())), clean.canonical) << what;
          continue;
        }
        if (clean.code == 2) {
          // A refused run stays refused when only its clean-up fails.
          EXPECT_TRUE(run.code == 1 || run.code == 2) << what << ": " << run.code;
        } else {
          EXPECT_EQ(run.code, 1) << what;
        }
        if (fails <= clean.firstChange) {
          Files now = WithoutLog(ReadFiles(dir_.path()));
          for (const auto& [name, bytes] : WithoutLog(original_))
            EXPECT_TRUE(now.count(name) && now.at(name) == bytes) << what << ": " << name;
          // A temporary whose own removal failed is left for the next run.
          if (failing.op != Op::kDelete) {
            EXPECT_EQ(Join(Temporaries(original_, now)), "") << what;
          }
        }
        CheckAfterStop(clean, fails, what);
      }
    }
  }
  std::printf("[points] %s / %s: %s %llu\n", NameOf(op_), layout_.name, kind,
              (unsigned long long)points);
}

TEST_P(CrashInjection, AnInjectedErrorIsReportedAndLeavesTheFilesOrTheNextRunFinishes) {
  InjectErrors({fault::Action::kDiskFull, fault::Action::kFlushError}, "errors");
}

// Half of a write, then a full disk: what was written is cut back (or, for
// a replace's temporary, goes with it).
TEST_P(CrashInjection, APartialWriteIsReportedAndLeavesTheFilesOrTheNextRunFinishes) {
  InjectErrors({fault::Action::kPartialWrite}, "partial writes");
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Operation, size_t>>& info) {
  static const char* names[] = {"Purge", "SortedSave", "RestoreMove", "GlobalKeys",
                                "AddDescription"};
  return std::string(names[int(std::get<0>(info.param))]) + "_Layout" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryOperationAndLayout, CrashInjection,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::Range(size_t(0), size_t(5))),
                         CaseName);

#endif

}  // namespace
}  // namespace tav::crash
