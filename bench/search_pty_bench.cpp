// A Desc search that finds nothing, timed the way the operator waits for it:
// the built tav runs on a pseudo-terminal (its real terminal backend draws
// into it), and the time runs from the Enter that starts the scan to the
// moment "No Matches Found!" reaches the terminal. Each run starts a fresh
// tav and times its first search and then a second one in the same process;
// it also times the start-up, from the start of the process to the last byte
// of the first screen. Beside each run, `cat USER.BBS USER.EXT > /dev/null`
// (process start included) is timed in the same run, and each search is
// shown as a ratio against it (goal: within 1.5 x for the first search, the
// later one no slower).
//
// The users: half of them (at random) with a description of 20 to 165
// characters, the entries in record order. Sizes 10,000, 100,000 and
// 1,000,000 records (460 bytes each); medians of 5 runs. Also shows the CPU
// times (tav's from /proc/PID/schedstat, cat's from wait4) and tav's peak
// resident set size (VmHWM) after its two searches.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target tav tav-demo bench_search_pty_bench
//   build-bench/bench_search_pty_bench [BUILD_DIR [RECORDS...]]
//
// BUILD_DIR holds tav and tav-demo; by default the directory of this program.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "userfile/user_record.h"

extern char** environ;

namespace {

using tav::bench::Median;

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
const char* const kText = "no such words anywhere";

double MsBetween(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}
double MsSince(Clock::time_point t0) { return MsBetween(t0, Clock::now()); }

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "search_pty_bench: %s\n", why.c_str());
  std::exit(1);
}

// Replaces the demo's user file by `records` users built on the demo's
// first record (so the record length and the fields tav checks stay as the
// demo has them); half of them, at random, have a description of 20 to 165
// characters, appended in record order.
void WriteUsers(const fsys::path& demo, int records) {
  std::ifstream in(demo / "USER.BBS", std::ios::binary);
  std::string first(tav::UserRecord::kSize, '\0');
  if (!in.read(first.data(), std::streamsize(first.size()))) Die("cannot read the demo's USER.BBS");
  in.close();
  tav::UserRecord base;
  std::copy(first.begin(), first.end(), base.bytes.begin());
  const size_t L = size_t(base.RecLen20()) * 20;
  if (L < first.size()) Die("unexpected record length in the demo");

  static const char kWords[] =
      "Calls in most evenings, likes the file areas and the chat rooms, uploads now and then "
      "and writes long messages in the echo areas about old computers, modems and games. ";
  std::mt19937 rng(19);
  std::ofstream users(demo / "USER.BBS", std::ios::binary | std::ios::trunc);
  std::string ext = "C!", chunk;
  for (int n = 0; n < records; ++n) {
    tav::UserRecord r = base;
    r.SetName("User number " + std::to_string(n));
    r.SetCity("Springfield");
    r.SetExtOffset(0);
    if (rng() % 2 == 0) {
      const size_t length = 20 + rng() % (165 - 20 + 1);
      const size_t from = rng() % (sizeof kWords - 1);
      std::string text;
      while (text.size() < length) text += kWords[(from + text.size()) % (sizeof kWords - 1)];
      r.SetExtOffset(int32_t(ext.size()));
      const uint16_t len = uint16_t(text.size() + 1);
      ext += char(n & 0xFF);
      ext += char((n >> 8) & 0xFF);
      ext += char(len & 0xFF);
      ext += char(len >> 8);
      ext += text;
      ext += '\0';
    }
    chunk.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    chunk.append(L - r.bytes.size(), '\0');
    if (chunk.size() >= (8u << 20)) {
      users << chunk;
      chunk.clear();
    }
  }
  users << chunk;
  users.close();
  std::ofstream(demo / "USER.EXT", std::ios::binary | std::ios::trunc) << ext;
  fsys::remove(demo / "USER.IDX");
  if (!users) Die("cannot write the user file");
}

// tav on a pseudo-terminal of 80 x 25; everything it draws is collected.
class Session {
 public:
  Session(const fsys::path& tav, const fsys::path& demo) : started_(Clock::now()) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) Die("forkpty failed");
    if (pid_ == 0) {
      if (chdir(demo.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("CORVINA");
      execl(tav.c_str(), tav.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void Send(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size()))
      Die("write to the pty failed");
  }
  // Reads what is there within `ms`; false when nothing came.
  bool Pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) Die("tav ended (read from the pty failed)");
    lastByteAt_ = Clock::now();
    out_.append(buf, size_t(n));
    return true;
  }
  // Reads until the output has been quiet for `quietMs`.
  void Settle(int quietMs) {
    while (Pump(quietMs)) {
    }
  }
  // Reads until `text` appears in what came after `from`; gives up after 60 s.
  void WaitFor(const std::string& text, size_t from) {
    const auto t0 = Clock::now();
    while (out_.find(text, from) == std::string::npos) {
      if (MsSince(t0) > 60'000) Die("\"" + text + "\" never reached the terminal");
      Pump(50);
    }
  }
  // The start-up: from the start of the process to the last byte of the
  // first screen (the output then stays quiet for a second).
  double StartUpMs() {
    const auto t0 = Clock::now();
    while (out_.empty()) {
      if (MsSince(t0) > 60'000) Die("tav drew nothing");
      Pump(50);
    }
    Settle(1000);
    return MsBetween(started_, lastByteAt_);
  }
  size_t Received() const { return out_.size(); }
  // The CPU time tav has used so far (ms), from the scheduler's account.
  double CpuMs() const {
    std::ifstream st("/proc/" + std::to_string(pid_) + "/schedstat");
    double ns = -1;
    st >> ns;
    return ns / 1e6;
  }
  long PeakKiB() const {
    std::ifstream st("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(st, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }

 private:
  Clock::time_point started_, lastByteAt_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string out_;
};

struct Times {
  double wallMs, cpuMs;
};

// One Desc search from the record screen; the time from Enter to the notice,
// and the CPU time tav used meanwhile.
Times TimeSearch(Session& s, bool typeText) {
  s.Send("S");
  s.Settle(150);
  s.Send("D");
  s.Settle(150);
  if (typeText) {
    s.Send(kText);
    s.Settle(150);
  }
  const size_t from = s.Received();
  const double cpu0 = s.CpuMs();
  const auto t0 = Clock::now();
  s.Send("\r");
  s.WaitFor("Found!", from);
  const Times t{MsSince(t0), s.CpuMs() - cpu0};
  s.Send(" ");  // ends the notice's wait
  s.Settle(200);
  return t;
}

Times TimeCat(const fsys::path& demo) {
  const std::string bbs = (demo / "USER.BBS").string(), ext = (demo / "USER.EXT").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(bbs.c_str()),
                  const_cast<char*>(ext.c_str()), nullptr};
  const auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ) != 0) Die("cannot start cat");
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double ms = MsSince(t0);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("cat failed");
  auto msOf = [](const timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; };
  return {ms, msOf(ru.ru_utime) + msOf(ru.ru_stime)};
}

struct Series {
  std::vector<double> catWall, catCpu, startUp, firstWall, firstCpu, laterWall, laterCpu;
  long peakKiB = 0;
};

Series RunSize(const fsys::path& tav, const fsys::path& demoTool, const fsys::path& dir,
               int records) {
  const fsys::path demo = dir / ("demo-" + std::to_string(records));
  const std::string make = "'" + demoTool.string() + "' '" + demo.string() + "' > /dev/null";
  if (std::system(make.c_str()) != 0) Die("tav-demo failed");
  WriteUsers(demo, records);
  TimeCat(demo);  // both files in the page cache
  Series x;
  for (int i = 0; i < kRuns; ++i) {
    const Times cat = TimeCat(demo);
    x.catWall.push_back(cat.wallMs);
    x.catCpu.push_back(cat.cpuMs);
    Session s(tav, demo);
    x.startUp.push_back(s.StartUpMs());
    const Times first = TimeSearch(s, true);  // the text stays for the next search
    const Times later = TimeSearch(s, false);
    x.firstWall.push_back(first.wallMs);
    x.firstCpu.push_back(first.cpuMs);
    x.laterWall.push_back(later.wallMs);
    x.laterCpu.push_back(later.cpuMs);
    x.peakKiB = std::max(x.peakKiB, s.PeakKiB());
  }
  std::error_code ec;
  fsys::remove_all(demo, ec);
  return x;
}

double Show(const char* what, const std::vector<double>& v) {
  std::printf("  %-24s median %8.2f ms  (", what, Median(v));
  for (double d : v) std::printf(" %.2f", d);
  std::printf(" )\n");
  return Median(v);
}

}  // namespace

int main(int argc, char** argv) {
  const fsys::path build =
      argc > 1 ? fsys::path(argv[1]) : fsys::read_symlink("/proc/self/exe").parent_path();
  const fsys::path tav = fsys::absolute(build / "tav"), demoTool = fsys::absolute(build / "tav-demo");
  if (!fsys::exists(tav) || !fsys::exists(demoTool))
    Die("tav and tav-demo not found in " + build.string());
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10'000, 100'000, 1'000'000};

  char tmpl[] = "/tmp/tav-search-pty-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp failed");
  const fsys::path dir = tmpl;
  for (int records : sizes) {
    const Series x = RunSize(tav, demoTool, dir, records);
    std::printf("Desc search finding nothing in %d records, fresh tav on a pseudo-terminal\n",
                records);
    const double cat = Show("cat, wall time", x.catWall);
    Show("tav start-up", x.startUp);
    const double first = Show("first search, wall time", x.firstWall);
    const double later = Show("later search, wall time", x.laterWall);
    const double catCpu = Show("cat, CPU time", x.catCpu);
    const double firstCpu = Show("first search, CPU time", x.firstCpu);
    const double laterCpu = Show("later search, CPU time", x.laterCpu);
    std::printf("  first search %.2f x cat (goal: within 1.5 x), %.2f x in CPU time\n", first / cat,
                firstCpu / catCpu);
    std::printf("  later search %.2f x cat, %.2f x in CPU time\n", later / cat, laterCpu / catCpu);
    std::printf("  tav peak resident set size %ld KiB\n\n", x.peakKiB);
    std::fflush(stdout);
  }
  std::error_code ec;
  fsys::remove_all(dir, ec);
  return 0;
}
