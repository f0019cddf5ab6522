// A Desc search that finds nothing over 100,000 records, timed the way the
// operator waits for it: the built tav runs on a pseudo-terminal (its real
// terminal backend draws into it), and the time runs from the Enter that
// starts the scan to the moment "No Matches Found!" reaches the terminal.
// Beside it, in the same run, `cat USER.BBS USER.EXT > /dev/null` (process
// start included). Median of 5 each, as wall time and as CPU time (tav's
// from /proc/PID/schedstat, cat's from wait4), since the wall time of a
// busy machine says more about the machine; the ratio should stay within 2.
// Also shows tav's peak resident set size (VmHWM) after the searches.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target tav tav-demo bench_search_pty_bench
//   build-bench/bench_search_pty_bench [BUILD_DIR]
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
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "userfile/user_record.h"

extern char** environ;

namespace {

using tav::bench::Median;

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 100'000;
constexpr int kRuns = 5;
const char* const kText = "no such words anywhere";

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "search_pty_bench: %s\n", why.c_str());
  std::exit(1);
}

// Replaces the demo's user file by kRecords users (every other one with a
// description of some length) built on the demo's first record, so the
// record length and the fields tav checks stay as the demo has them.
void WriteUsers(const fsys::path& demo) {
  std::ifstream in(demo / "USER.BBS", std::ios::binary);
  std::string first(tav::UserRecord::kSize, '\0');
  if (!in.read(first.data(), std::streamsize(first.size()))) Die("cannot read the demo's USER.BBS");
  tav::UserRecord base;
  std::copy(first.begin(), first.end(), base.bytes.begin());
  const size_t L = size_t(base.RecLen20()) * 20;
  if (L < first.size()) Die("unexpected record length in the demo");

  std::string ext = "C!", users;
  users.reserve(L * kRecords);
  for (int n = 0; n < kRecords; ++n) {
    tav::UserRecord r = base;
    r.SetName("User number " + std::to_string(n));
    r.SetCity("Springfield");
    r.SetExtOffset(0);
    if (n % 2 == 0) {
      const std::string text =
          "Calls in most evenings, likes the file areas and the chat rooms; user " +
          std::to_string(n) + " of the test base, a description of some length.";
      r.SetExtOffset(int32_t(ext.size()));
      const uint16_t len = uint16_t(text.size() + 1);
      ext += char(n & 0xFF);
      ext += char((n >> 8) & 0xFF);
      ext += char(len & 0xFF);
      ext += char(len >> 8);
      ext += text;
      ext += '\0';
    }
    users.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    users.append(L - r.bytes.size(), '\0');
  }
  std::ofstream(demo / "USER.BBS", std::ios::binary | std::ios::trunc) << users;
  std::ofstream(demo / "USER.EXT", std::ios::binary | std::ios::trunc) << ext;
  fsys::remove(demo / "USER.IDX");
}

// tav on a pseudo-terminal of 80 x 25; everything it draws is collected.
class Session {
 public:
  Session(const fsys::path& tav, const fsys::path& demo) {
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
    out_.append(buf, size_t(n));
    return true;
  }
  // Reads until the output has been quiet for `quietMs`.
  void Settle(int quietMs) {
    while (Pump(quietMs)) {
    }
  }
  // Reads until `text` appears in what came after `from`; gives up after 20 s.
  void WaitFor(const std::string& text, size_t from) {
    const auto t0 = Clock::now();
    while (out_.find(text, from) == std::string::npos) {
      if (MsSince(t0) > 20'000) Die("\"" + text + "\" never reached the terminal");
      Pump(50);
    }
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

}  // namespace

int main(int argc, char** argv) {
  const fsys::path build =
      argc > 1 ? fsys::path(argv[1]) : fsys::read_symlink("/proc/self/exe").parent_path();
  const fsys::path tav = fsys::absolute(build / "tav");
  const fsys::path demoWriter = fsys::absolute(build / "tav-demo");
  if (!fsys::exists(tav) || !fsys::exists(demoWriter))
    Die("tav and tav-demo not found in " + build.string());

  char tmpl[] = "/tmp/tav-search-pty-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp failed");
  const fsys::path dir = tmpl, demo = dir / "demo";
  const std::string make = "'" + demoWriter.string() + "' '" + demo.string() + "' > /dev/null";
  if (std::system(make.c_str()) != 0) Die("tav-demo failed");
  WriteUsers(demo);

  std::vector<Times> cat, search;
  long peak = -1;
  {
    Session s(tav, demo);
    s.Settle(1000);       // start-up and the first paint
    TimeCat(demo);        // both files in the page cache
    TimeSearch(s, true);  // warm-up; the text stays for the next searches
    for (int i = 0; i < kRuns; ++i) {
      cat.push_back(TimeCat(demo));
      search.push_back(TimeSearch(s, false));
    }
    peak = s.PeakKiB();
  }
  std::error_code ec;
  fsys::remove_all(dir, ec);

  auto show = [](const char* what, const std::vector<Times>& v, double Times::*part) {
    std::vector<double> x;
    for (const Times& t : v) x.push_back(t.*part);
    std::printf("  %-24s median %7.2f ms  (", what, Median(x));
    for (double d : x) std::printf(" %.2f", d);
    std::printf(" )\n");
    return Median(x);
  };
  std::printf("Desc search finding nothing in %d records, through a pseudo-terminal\n", kRecords);
  const double catWall = show("cat, wall time", cat, &Times::wallMs);
  const double searchWall = show("tav search, wall time", search, &Times::wallMs);
  const double catCpu = show("cat, CPU time", cat, &Times::cpuMs);
  const double searchCpu = show("tav search, CPU time", search, &Times::cpuMs);
  std::printf("  ratio %.2f x cat in wall time, %.2f x in CPU time (goal: within 2 x)\n",
              searchWall / catWall, searchCpu / catCpu);
  std::printf("  tav peak resident set size %ld KiB (goal: under 16 MB)\n", peak);
  return 0;
}
