// The unattended purge of a large user base against copying its two files:
// a user file of N records (100,000 by default; --records 1000000 for the
// large case), 50,000 descriptions per 100,000 records, 20 message areas
// with their last-read files, about 20% of the records purged, the log on.
// Each of 5 rounds writes the installation afresh (not timed), then times
//   cp USER.BBS A && cp USER.EXT B && sync A B
// and the purge, run in a fresh process (this binary with --purge DIR, its
// output into /dev/null) whose peak resident set size is taken from wait4;
// then, on a fresh installation without the message-area file, the purge
// again, to show the share of the last-read clean-up.
// Each round also times the purge on a real terminal: the same child in a
// fresh window of a tmux server of this bench's own (80x25), from the start
// of the window to the child's end, against the purge into /dev/null started
// the same way (goal: at most 1.3 x). The tmux server is started once,
// before the rounds.
// Prints the medians, the ratios and the peak memory.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_purge_bench
//   build-bench/bench_purge_bench [--records N]
//   build-bench/bench_purge_bench --setup DIR N; build-bench/bench_purge_bench --purge DIR
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "app/purge_batch.h"
#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "browser/app.h"
#include "screen/colors.h"
#include "support/host_fixture.h"
#include "support/user_fixture.h"

namespace {

using tav::bench::Median;
using tav::bench::Seconds;

constexpr int kAreas = 20;

void AppendLe16(std::string& b, uint16_t v) {
  b += char(v & 0xFF);
  b += char(v >> 8);
}

// Writes the installation: every 5th record deleted, descriptions for every
// other record, 20 type-1 areas with last-read files of 65,536 slots.
void WriteInstallation(const std::string& dir, int records) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/Dats");
  std::ofstream bbs(dir + "/USER.BBS", std::ios::binary);
  std::string ext = "C!";
  std::string chunk;
  for (int n = 0; n < records; ++n) {
    tav::UserRecord r = tav::fixture::MakeUser("User number " + std::to_string(n));
    const uint16_t slot = uint16_t(n % 65535 + 1);
    r.SetLastReadSlot(slot);
    r.SetPriv(n == 0 ? 100 : 10);
    r.SetCallTot(uint16_t(50 + n % 7));
    if (n % 5 == 4) r.SetStatus(1);
    if (n % 2 == 0) {
      const std::string text = "Calls in most evenings, likes the file areas and the chat; user " +
                               std::to_string(n) + " of the test base.";
      r.SetExtOffset(int32_t(ext.size()));
      AppendLe16(ext, slot);
      AppendLe16(ext, uint16_t(text.size() + 1));
      ext += text;
      ext += '\0';
    }
    chunk.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    if (chunk.size() > (8 << 20)) {
      bbs.write(chunk.data(), std::streamsize(chunk.size()));
      chunk.clear();
    }
  }
  bbs.write(chunk.data(), std::streamsize(chunk.size()));
  bbs.close();
  tav::fixture::WriteBytes(dir + "/USER.EXT", ext);
  std::vector<tav::fixture::AreaSpec> areas;
  for (int a = 0; a < kAreas; ++a) {
    const std::string path = dir + "/AREA" + std::to_string(a);
    std::filesystem::create_directories(path);
    tav::fixture::WriteLastRead(path + "/LASTREAD.BBS", 65536, 2);
    areas.push_back({path, 1});
  }
  tav::fixture::WriteMessageAreas(dir + "/MSGAREA.DAT", areas);
  // On disk before anything is timed: write-back of the installation left
  // dirty would land in whichever timed run flushes first.
  if (std::system("sync") != 0) std::exit(1);
}

// Runs a command and returns its wall time.
double Timed(const std::vector<std::string>& argv, long* maxRssKb = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double t = Seconds(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  if (maxRssKb) *maxRssKb = ru.ru_maxrss;
  return t;
}

// The purge in a fresh tmux window (a real terminal), timed from the start
// of the window to the end of the child.
double TimedInTmux(const std::string& socket, const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const std::string run = "tmux -L " + socket + " new-window -d '" + command + "; tmux -L " +
                          socket + " wait-for -S purged' && tmux -L " + socket +
                          " wait-for purged";
  if (std::system(run.c_str()) != 0) {
    std::fprintf(stderr, "tmux run failed\n");
    std::exit(1);
  }
  return Seconds(start);
}

class NoKeys : public tav::Keyboard {
 public:
  std::string Poll() override { return ""; }
  bool KeyPending() override { return false; }
};

// The child: the batch purge on the installation in `dir`.
int PurgeChild(const std::string& dir) {
  tav::Console con;
  NoKeys kb;
  tav::SystemClock clock;
  tav::StdoutConsole out;
  tav::App app(con, kb, clock, out);
  app.tables.classTable = {{10, "New", 'N', 0}, {100, "Sysop", 'S', 0}};
  auto& b = app.cfg.bytes;
  b[tav::ConfigSettings::kClassLevel] = 10;
  b[tav::ConfigSettings::kClassLevel + 2] = 100;
  b[tav::ConfigSettings::kPurgeCalls] = 5;
  b[tav::ConfigSettings::kPurgeFlag] = 1;
  const std::string log = dir + "/TAV.LOG";
  std::memcpy(b.data() + tav::ConfigSettings::kLogFileName, log.data(),
              std::min<size_t>(log.size(), 52));
  app.cfg.colorScheme = 2;
  tav::ApplyColorScheme(app);
  app.store.base = dir + "/USER";
  app.host.systemPath = dir + "/";
  app.host.messageAreaFile = dir + "/MSGAREA.DAT";
  app.host.tagDirectory = dir + "/Dats/";
  return tav::RunPurgeBatch(app);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--purge") return PurgeChild(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "--setup") {  // for profiling by hand
    WriteInstallation(argv[2], std::atoi(argv[3]));
    return 0;
  }
  int records = 100'000;
  if (argc == 3 && std::string(argv[1]) == "--records") records = std::atoi(argv[2]);
  std::random_device rd;
  // A short directory: the log's path must fit its 52-byte field.
  const std::string dir = "/tmp/tpb" + std::to_string(rd() % 100000);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  const std::string socket = "tpb" + std::to_string(getpid());
  const bool tmux =
      std::system(("tmux -L " + socket + " new-session -d -x 80 -y 25 -s bench 'sleep 100000'")
                      .c_str()) == 0;
  std::vector<double> copy, purge, purgeNoAreas, purgeTty, purgeTmuxNull;
  long peakKb = 0;
  for (int round = 0; round < 5; ++round) {
    if (tmux) {
      WriteInstallation(dir, records);
      purgeTty.push_back(TimedInTmux(socket, self + " --purge " + dir));
      WriteInstallation(dir, records);
      purgeTmuxNull.push_back(TimedInTmux(socket, self + " --purge " + dir + " >/dev/null"));
    }
    WriteInstallation(dir, records);
    copy.push_back(Timed({"sh", "-c",
                          "cp " + dir + "/USER.BBS " + dir + "/A && cp " + dir + "/USER.EXT " +
                              dir + "/B && sync " + dir + "/A " + dir + "/B"}));
    long rss = 0;
    purge.push_back(Timed({self, "--purge", dir}, &rss));
    peakKb = std::max(peakKb, rss);
    // The same without the message-area file: the share of the last-read clean-up.
    WriteInstallation(dir, records);
    std::filesystem::remove(dir + "/MSGAREA.DAT");
    purgeNoAreas.push_back(Timed({self, "--purge", dir}, &rss));
  }
  std::filesystem::remove_all(dir);
  const double c = Median(copy), p = Median(purge);
  std::printf("records %d, descriptions %d, areas %d, about 20%% purged, log on\n", records,
              (records + 1) / 2, kAreas);
  std::printf("cp + sync of user and description file: median %.3f s\n", c);
  std::printf("batch purge:                            median %.3f s\n", p);
  std::printf("ratio purge / copy: %.2f\n", p / c);
  const double q = Median(purgeNoAreas);
  std::printf("batch purge without message areas:      median %.3f s (ratio %.2f)\n", q, q / c);
  if (tmux) {
    const double t = Median(purgeTty);
    std::printf("batch purge on a terminal (tmux):       median %.3f s (ratio %.2f to copy)\n", t,
                t / c);
    const double n = Median(purgeTmuxNull);
    std::printf("batch purge into /dev/null from tmux:   median %.3f s\n", n);
    std::printf("ratio terminal / dev-null (both from tmux): %.2f\n", t / n);
    std::system(("tmux -L " + socket + " kill-server").c_str());
  }
  std::printf("peak resident set of the purge: %.1f MB\n", double(peakKb) / 1024.0);
  return 0;
}
