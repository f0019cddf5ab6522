// The unattended sort by last name (`tav /sL` started afresh in a BBS
// directory: the order built and the file saved sorted, flushes included)
// over 10,000, 100,000 and 1,000,000 records (3,000,000 with --3m; the user
// file alone is 1.4 GB then), the save alone, the peak memory of the same
// sort and save on the record screen (tav in a tmux window), and the global
// keys processing over 100,000 records in a directory of 2,000 files, each
// side by side with copying the user file (`cp A B && sync B`, the copy
// only), the median of 5 rounds in the same run; and the peak resident set
// of a process that runs each once.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_save_sorted_bench
//   build-bench/bench_save_sorted_bench [--3m] [--sizes N,N,...]
//   build-bench/bench_save_sorted_bench --setup DIR/USER N  (then --sort-only DIR/USER DIR)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/doubles.h"
#include "app/sort_batch.h"
#include "maintenance/global_keys.h"
#include "maintenance/progress.h"
#include "maintenance/save_sorted.h"
#include "maintenance/sort_order.h"
#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "support/user_fixture.h"

namespace {

using tav::bench::Median;
using tav::bench::Seconds;

constexpr int kRounds = 5;
constexpr uint16_t kLevel = 10;

// Writes the user file record by record, so this process stays small.
void WriteUsers(const std::string& path, int records) {
  std::mt19937 rng(7);
  std::ofstream out(path, std::ios::binary);
  for (int n = 0; n < records; ++n) {
    tav::UserRecord r = tav::bench::RandomLastNameUser(rng, n);
    r.SetPriv(kLevel);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
}

// One /sL run on the user file at base + ".BBS"; its exit code.
int SortBatch(const std::string& base, const std::string& dir) {
  tav::Console con;
  tav::ScriptedKeyboard kb;
  tav::FakeClock clock;
  tav::MemoryBatchConsole out;
  tav::App app(con, kb, clock, out);
  app.store.base = base;
  app.store.userPath = base + ".BBS";
  app.host.systemPath = dir + "/";
  return tav::RunSortBatch(app, 2, 0);
}

// Every record's key "1" set (or, with `clear`, cleared): each run changes
// every record.
int ProcessKeys(const std::string& base, bool clear) {
  tav::maint::GlobalKeysRequest q;
  q.base = base;
  q.levels = {kLevel};
  q.actions[0] = clear ? tav::maint::kKeyClear : tav::maint::kKeySet;
  tav::maint::SilentProgress progress;
  const tav::maint::GlobalKeysResult r = tav::maint::ProcessKeySettings(q, progress);
  return r.ran() && r.changed == r.examined ? 0 : 1;
}

// The high-water mark of a process's resident set (kB), as the kernel
// keeps it for the program image now running (VmHWM); "self" for this one.
long PeakKbOf(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Peak resident set (kB) of a fresh process that runs `what` once. The
// child reports its own high-water mark: the rusage of a forked child also
// counts the pages it shared with this (larger) process before the exec.
long ChildPeakKb(const char* what, const std::string& base, const std::string& dir) {
  const std::string command =
      "exec /proc/" + std::to_string(getpid()) + "/exe " + what + " '" + base + "' '" + dir + "'";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long kb = -1;
  if (std::fscanf(child, "%ld", &kb) != 1) kb = -1;
  return pclose(child) == 0 ? kb : -1;
}

// The CPU time (clock ticks) the process has used so far, or -1 once it is
// gone.
long CpuTicks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// Waits until the process has used no CPU for half a second (it waits for
// a key), at most a minute; false when it is gone.
bool AwaitIdle(int pid) {
  long last = CpuTicks(pid);
  for (int i = 0; i < 600 && last >= 0; ++i) {
    usleep(500'000);
    const long now = CpuTicks(pid);
    if (now == last) return true;
    last = now;
  }
  return false;
}

// The peak resident set (kB) of tav on its record screen in `demo` (a real
// terminal: a tmux window of 80x25) through Ctrl-S L (the sort by last name)
// and Global > SaVe As Sorted, read from the kernel before tav quits; -1
// where tmux is missing or the save did not happen.
long ScreenSortSavePeakKb(const std::string& tav, const std::string& demo) {
  const std::string socket = "tav-save-bench-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + socket + " ";
  if (std::system((tmux + "new-session -d -x 80 -y 25 'cd \"" + demo +
                   "\" && TERM=xterm-256color LC_ALL=C.UTF-8 exec \"" + tav + "\"' 2>/dev/null")
                      .c_str()) != 0)
    return -1;
  long kb = -1;
  FILE* pane = popen((tmux + "display -p '#{pane_pid}'").c_str(), "r");
  int pid = 0;
  if (pane && std::fscanf(pane, "%d", &pid) == 1 && pid > 0) {
    auto keys = [&](const char* k) {
      std::system((tmux + "send-keys " + k).c_str());
      return AwaitIdle(pid);
    };
    if (AwaitIdle(pid) && keys("C-s") && keys("L") && keys("Escape") && keys("G") && keys("V") &&
        std::filesystem::exists(demo + "/USER.BAK")) {
      kb = PeakKbOf(std::to_string(pid));
    }
  }
  if (pane) pclose(pane);
  std::system((tmux + "kill-server").c_str());
  return kb;
}

bool Run(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

struct Figures {
  double cp, run, ratio;
  long peakKb;
};

void Report(const char* what, int records, const Figures& f) {
  std::printf("%-22s %7d records  cp+sync %7.1f ms  run %7.1f ms  ratio %5.2f", what, records,
              f.cp * 1000, f.run * 1000, f.ratio);
  if (f.peakKb >= 0) std::printf("  peak RSS %6ld kB", f.peakKb);
  std::printf("\n");
}

// Times `op` against cp + sync of the user file, round by round. `prepare`
// runs before each round, untimed.
template <class Prepare, class Op>
bool Measure(const std::string& bbs, const std::string& copy, Prepare prepare, Op op, Figures& f) {
  const std::string cp = tav::bench::CopyAndSyncCommand(bbs, copy);
  std::vector<double> cpTimes, runTimes;
  for (int round = 0; round < kRounds; ++round) {
    prepare(round);
    std::filesystem::remove(copy);
    if (!Run("sync")) return false;
    if (!tav::bench::TimeShell(cp, cpTimes)) return false;
    if (!Run("sync")) return false;
    const auto t0 = std::chrono::steady_clock::now();
    if (op(round) != 0) {
      std::fprintf(stderr, "the run failed in round %d\n", round + 1);
      return false;
    }
    runTimes.push_back(Seconds(t0));
  }
  f.cp = Median(cpTimes);
  f.run = Median(runTimes);
  f.ratio = f.run / f.cp;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--setup") {  // for profiling by hand
    WriteUsers(std::string(argv[2]) + ".BBS", std::atoi(argv[3]));
    return 0;
  }
  if (argc == 4 && (std::string(argv[1]) == "--sort-only" || std::string(argv[1]) == "--keys-only")) {
    const int code =
        std::string(argv[1]) == "--sort-only" ? SortBatch(argv[2], argv[3]) : ProcessKeys(argv[2], true);
    std::printf("%ld\n", PeakKbOf("self"));
    return code;
  }

  const std::filesystem::path dir = tav::bench::MakeScratchDir("tav-save-bench-");
  const std::string d = dir.string(), base = d + "/USER", bbs = base + ".BBS",
                    original = d + "/ORIGINAL.BBS", copy = d + "/COPY.BBS";
  int code = 0;

  // The real program and a BBS directory for it, when they were built beside
  // this bench (else the batch sort runs in this process).
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string tavPath = (here / "tav").string(), demo = d + "/demo";
  const bool haveTav =
      std::filesystem::exists(tavPath) && std::filesystem::exists(here / "tav-demo") &&
      std::system(("'" + (here / "tav-demo").string() + "' '" + demo + "' > /dev/null").c_str()) == 0;
  std::vector<int> sizes = {10'000, 100'000, 1'000'000};
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--3m") sizes.push_back(3'000'000);
    if (arg == "--sizes" && a + 1 < argc) {
      sizes.clear();
      for (const char* p = argv[++a]; *p;) {
        sizes.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    }
  }
  for (int records : sizes) {
    WriteUsers(original, records);
    // Each round saves the file as it was written, not the sorted result of
    // the round before (whose order would make the save read sequentially).
    auto restore = [&](int) {
      std::filesystem::copy_file(original, bbs, std::filesystem::copy_options::overwrite_existing);
    };
    Figures f{};
    if (haveTav) {
      // `tav /sL` as a script starts it: a fresh process in a BBS directory.
      const std::string demoBbs = demo + "/USER.BBS";
      auto restoreDemo = [&](int) {
        std::filesystem::copy_file(original, demoBbs,
                                   std::filesystem::copy_options::overwrite_existing);
      };
      long peak = 0;
      auto run = [&](int) {
        double seconds = 0;
        long kb = 0;
        if (!tav::bench::RunFresh(tavPath, {"/sL"}, demo, seconds, kb)) return 1;
        peak = std::max(peak, kb);
        return 0;
      };
      if (!Measure(demoBbs, copy, restoreDemo, run, f)) code = 1;
      f.peakKb = peak;
      Report("tav /sL", records, f);
      std::filesystem::remove(demo + "/USER.BAK");
      if (records <= 1'000'000) {
        restoreDemo(0);
        std::printf("  on the screen: sort, SaVe As Sorted  peak RSS %6ld kB\n",
                    ScreenSortSavePeakKb(tavPath, demo));
      }
      std::filesystem::remove(demoBbs);
      std::filesystem::remove(demo + "/USER.BAK");
    } else {
      if (!Measure(bbs, copy, restore, [&](int) { return SortBatch(base, d); }, f)) code = 1;
      restore(0);
      f.peakKb = ChildPeakKb("--sort-only", base, d);
      Report("batch /sL", records, f);
    }

    // The save alone: the order is built before the clock starts.
    tav::maint::SaveSortedRequest save;
    save.base = base;
    save.systemPath = d + "/";
    auto restoreAndBuild = [&](int round) {
      restore(round);
      tav::maint::SortRequest q;
      q.userPath = bbs;
      q.primary = tav::kLastName;
      tav::maint::SilentProgress progress;
      save.order = tav::maint::BuildSortOrder(q, progress).order;
    };
    Figures s{};
    auto saveOnly = [&](int) {
      tav::maint::SilentProgress progress;
      return tav::maint::SaveSorted(save, progress).ran() ? 0 : 1;
    };
    if (records <= 1'000'000) {  // a 3M order alone is 12 MB in this process
      if (!Measure(bbs, copy, restoreAndBuild, saveOnly, s)) code = 1;
      s.peakKb = -1;
      Report("  of it the save", records, s);
    }
    std::fflush(stdout);
  }

  // The key processing in a directory of 2,000 files.
  for (int i = 0; i < 2000; ++i) std::ofstream(d + "/FILE" + std::to_string(i) + ".DAT") << i;
  WriteUsers(original, 100'000);
  std::filesystem::copy_file(original, bbs, std::filesystem::copy_options::overwrite_existing);
  Figures k{};
  if (!Measure(bbs, copy, [](int) {}, [&](int round) { return ProcessKeys(base, round % 2 == 1); },
               k))
    code = 1;
  // The rounds end with every key "1" set; the measured run clears them all.
  k.peakKb = ChildPeakKb("--keys-only", base, d);
  Report("ProcessKeySettings", 100'000, k);

  std::filesystem::remove_all(dir);
  return code;
}
