// A termination signal (SIGTERM, SIGHUP, SIGINT) sent to the built binary
// while it runs a whole-file operation, at each of its durable file
// operations: the binary stops itself just before operation N (the fault
// hook's pause), the test sends the signal and lets it go on. The operation
// must then have finished every replace or begun none of them (every file
// as it was, no temporary left), and the process ends with exit code 1.
// The batch runs (/p, /s, /a) are tried at every operation; the purge of
// the record screen (Ctrl-P in tmux) before its pass and between its two
// replaces, with the terminal given back afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "reliability/paused_binary.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

#ifdef TAV_FAULT_INJECTION

namespace fsys = std::filesystem;
using fixture::ReadWholeFile;
using fixture::TempDir;

// Every regular file under `dir`, by its path relative to it; the log is
// left out (every run writes to it, the interrupted ones too).
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::string& dir) {
  Tree t;
  for (const auto& e : fsys::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fsys::relative(e.path(), dir).string();
    if (rel == "TAV.LOG") continue;
    t[rel] = ReadWholeFile(e.path().string());
  }
  return t;
}

// The names that differ between two trees, for failure messages.
std::string Difference(const Tree& a, const Tree& b) {
  std::string s;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) s += " -" + name;
    else if (it->second != bytes) s += " ~" + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) s += " +" + name;
  return s;
}

void CopyTree(const std::string& from, const std::string& to) {
  fsys::remove_all(to);
  fsys::copy(from, to, fsys::copy_options::recursive);
}

struct PausedRun {
  bool paused = false;  // the binary reached operation N and was signalled there
  int exitCode = -1;    // -1: ended by a signal
  Tree atPause;         // the files while it stood still
};

// Runs the binary in `cwd` with `args`, paused before durable operation
// `at`; there it gets `signal`, then SIGCONT. Standard output and error go
// to `outPath`, outside the installation.
PausedRun RunPaused(const std::vector<std::string>& args, const std::string& cwd, uint64_t at,
                    int signal, const std::string& outPath) {
  PausedRun r;
  const crash::PausedBinaryRun run = crash::RunBinaryPausedAt(
      TAV_BINARY, args, cwd, at, outPath, outPath, [&] { r.atPause = ReadTree(cwd); }, signal);
  r.paused = run.paused;
  r.exitCode = run.exitCode;
  return r;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A demo installation written once per test: `pristine` stays as written,
// `work` (a copy: the demo names its files relative) is where each run
// happens.
class SignalWindow : public ::testing::Test {
 public:
  void SetUp() override {
    const std::string mk = std::string("'") + TAV_DEMO_BINARY + "' --relative '" +
                           (dir_ / "pristine") + "' >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0) << "tav-demo failed";
    original_ = ReadTree(dir_ / "pristine");
  }
  std::string Pristine() { return dir_ / "pristine"; }
  std::string Work() { return dir_ / "work"; }
  std::string Out() { return dir_ / "out.txt"; }
  // The files an uninterrupted run leaves, and its exit code.
  Tree CleanRun(const std::vector<std::string>& args, int* code) {
    CopyTree(dir_ / "pristine", Work());
    const PausedRun r = RunPaused(args, Work(), uint64_t(1) << 40, SIGTERM, Out());
    *code = r.exitCode;
    return ReadTree(Work());
  }

  TempDir dir_;
  Tree original_;
};

struct BatchCase {
  const char* name;
  std::vector<std::string> args;
  bool canStop;  // a signal before the first replace abandons the run
};
std::ostream& operator<<(std::ostream& o, const BatchCase& c) { return o << c.name; }

class BatchSignalWindow : public SignalWindow, public ::testing::WithParamInterface<BatchCase> {};

// The three signals take turns over the operations: they share one handler.
TEST_P(BatchSignalWindow, SignalledAtAnyOperationItFinishesOrChangesNothingAndEndsWithOne) {
  const BatchCase& c = GetParam();
  int cleanCode = -1;
  const Tree done = CleanRun(c.args, &cleanCode);
  ASSERT_EQ(cleanCode, 0) << ReadWholeFile(Out());
  ASSERT_NE(done, original_) << "the run changed nothing";
  uint64_t points = 0, finished = 0;
  for (uint64_t n = 1;; ++n) {
    const int signal = kSignals[n % std::size(kSignals)];
    CopyTree(dir_ / "pristine", Work());
    const PausedRun r = RunPaused(c.args, Work(), n, signal, Out());
    if (!r.paused) break;
    const std::string what =
        "signal " + std::to_string(signal) + " before operation " + std::to_string(n);
    EXPECT_EQ(r.exitCode, 1) << what << "\n" << ReadWholeFile(Out());
    const Tree after = ReadTree(Work());
    EXPECT_TRUE(after == original_ || after == done)
        << what << ": neither as before nor finished; from before:" << Difference(original_, after)
        << "; from finished:" << Difference(done, after);
    if (after == done) ++finished;
    ++points;
  }
  ASSERT_GT(points, 0u) << "no durable operation reached";
  // A signal before the first replace stops the run; one later is held over it.
  if (c.canStop) {
    EXPECT_LT(finished, points) << "no point stopped the run";
  }
  EXPECT_GT(finished, 0u) << "no point let the run finish";
  std::printf("  %s: %llu operations, %llu finished\n", c.name, (unsigned long long)points,
              (unsigned long long)finished);
}

// A purge stopped between its replaces left its new description file; the
// next start puts it in place before anything else. A batch run signalled
// during that repair finishes the repair, stops (or, /a, adds its
// description) and ends with exit code 1, not killed by the signal.
TEST_P(BatchSignalWindow, SignalledDuringTheStartUpRepairItFinishesTheRepairAndEndsWithOne) {
  const BatchCase& c = GetParam();
  // The description file a finished purge writes: a real one, unlike the old.
  int cleanCode = -1;
  const std::string fresh = CleanRun({"/p"}, &cleanCode).at("USER.EXT");
  ASSERT_NE(fresh, original_.at("USER.EXT"));
  fixture::WriteBytes(Pristine() + "/USER.E$$", fresh);
  bool repaired = false;
  for (uint64_t n = 1; !repaired; ++n) {
    const int signal = kSignals[n % std::size(kSignals)];
    CopyTree(Pristine(), Work());
    const PausedRun r = RunPaused(c.args, Work(), n, signal, Out());
    ASSERT_TRUE(r.paused) << "the run ended before operation " << n;
    repaired = !r.atPause.count("USER.E$$");  // the last point: the flush after the rename
    const std::string what =
        "signal " + std::to_string(signal) + " before operation " + std::to_string(n);
    EXPECT_EQ(r.exitCode, 1) << what << "\n" << ReadWholeFile(Out());
    const Tree after = ReadTree(Work());
    EXPECT_FALSE(after.count("USER.E$$")) << what;
    EXPECT_TRUE(after.count("USER.EXT") && after.at("USER.EXT").substr(0, fresh.size()) == fresh)
        << what << ": the new description file is not in place";
    if (c.canStop) {
      EXPECT_EQ(after.at("USER.BBS"), original_.at("USER.BBS")) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryBatchRun, BatchSignalWindow,
    ::testing::Values(BatchCase{"purge", {"/p"}, true}, BatchCase{"sort", {"/sL"}, true},
                      BatchCase{"description", {"/a01", "DESC.TXT"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first operation before which the batch purge has replaced the user
// file: from there on a stop falls between its two replaces (or after both).
// A run that never reaches operation N counts as past it.
uint64_t FirstAfterUserReplace(SignalWindow& t, const Tree& original) {
  uint64_t lo = 1, hi = 4096;  // the answer lies in [lo, hi]
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    CopyTree(t.Pristine(), t.Work());
    const PausedRun r = RunPaused({"/p"}, t.Work(), mid, SIGTERM, t.Out());
    if (r.paused && r.atPause.at("USER.BBS") == original.at("USER.BBS"))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The process state letter of /proc/PID/stat ('T' when stopped).
char ProcessState(const std::string& pid) {
  const std::string stat = ReadWholeFile("/proc/" + pid + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

std::string Text(const std::vector<std::string>& screen, int row, int col, int len) {
  if (int(screen.size()) < row) return "";
  const std::string& line = screen[size_t(row - 1)];
  if (int(line.size()) < col) return "";
  return line.substr(size_t(col - 1), size_t(len));
}

TEST_F(SignalWindow, TheRecordScreensPurgeSignalledBeforeItsPassOrBetweenItsReplacesEndsWithOne) {
  if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  int cleanCode = -1;
  const Tree done = CleanRun({"/p"}, &cleanCode);
  ASSERT_EQ(cleanCode, 0) << ReadWholeFile(Out());
  const uint64_t between = FirstAfterUserReplace(*this, original_);

  struct Case {
    const char* name;
    uint64_t at;
    int signal;
    bool finishes;
  };
  for (const Case& c : {Case{"before the pass", 1, SIGINT, false},
                        Case{"between the replaces", between, SIGTERM, true}}) {
    SCOPED_TRACE(c.name);
    CopyTree(Pristine(), Work());
    for (const char* f : {"tav.pid", "exit.txt", "stty.txt", "done"}) fsys::remove(dir_ / f);
    const std::string script =
        "cd work\nenv TERM=xterm-256color LC_ALL=C.UTF-8 TAV_FAULT_AT=" + std::to_string(c.at) +
        " TAV_FAULT_ACTION=pause sh -c 'echo $$ > ../tav.pid; exec \"$0\"' '" + TAV_BINARY +
        "' 2>../tav.log\n"
        "echo \"EXIT=$?\" > ../exit.txt\n"
        "stty -a > ../stty.txt\n"
        "touch ../done\n"
        "sleep 30\n";
    e2e::TmuxSession tmux(dir_, script);
    ASSERT_TRUE(tmux.WaitFor([](const std::vector<std::string>& s) {
      return Text(s, 24, 1, 3) == "\xE2\x94\x94";  // the record screen's lower left corner
    })) << tmux.Dump();
    ASSERT_TRUE(tmux.WaitForFile("tav.pid"));
    std::string pid = dir_.Read("tav.pid");
    pid.erase(pid.find_last_not_of('\n') + 1);
    tmux.SendKeys("C-p");
    ASSERT_TRUE(tmux.WaitForText("Pack User File?")) << tmux.Dump();
    tmux.SendLiteral("y");
    for (int i = 0; i < 2000 && ProcessState(pid) != 'T'; ++i) e2e::SleepMs(10);
    ASSERT_EQ(ProcessState(pid), 'T') << "never reached operation " << c.at << "\n" << tmux.Dump();
    const Tree atPause = ReadTree(Work());
    if (c.finishes) {
      EXPECT_NE(atPause.at("USER.BBS"), original_.at("USER.BBS")) << "the user file is not replaced yet";
      EXPECT_EQ(atPause.at("USER.EXT"), original_.at("USER.EXT")) << "the description file is replaced";
    } else {
      EXPECT_EQ(atPause, original_) << Difference(original_, atPause);
    }
    ASSERT_EQ(::kill(std::stoi(pid), c.signal), 0);
    ASSERT_EQ(::kill(std::stoi(pid), SIGCONT), 0);
    ASSERT_TRUE(tmux.WaitForFile("done")) << tmux.Dump();

    EXPECT_EQ(dir_.Read("exit.txt"), "EXIT=1\n") << dir_.Read("tav.log");
    const Tree after = ReadTree(Work());
    if (c.finishes) {
      EXPECT_EQ(after, done) << Difference(done, after);
    } else {
      EXPECT_EQ(after, original_) << Difference(original_, after);
    }
    const std::string stty = dir_.Read("stty.txt");
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1\n");
    EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
  }
}

#endif  // TAV_FAULT_INJECTION

}  // namespace
}  // namespace tav
