// The export of a large user base against reading its two files with cat:
// a user file of N records (100,000 by default; --records N), random last
// names, a code page 437 letter in every tenth city, a description for every
// other record (about 100 characters), an installation around it. Each of
// 5 rounds times, in turn and from a fresh process each,
//   cat USER.BBS USER.EXT > SINK
//   tav /m DIR/COR.PRM --export csv > SINK
//   tav /m DIR/COR.PRM --export json > SINK
// (the tav runs are this binary's --tav mode, which is tav's own entry), once
// with SINK a fresh file beside the installation, a pipe this binary reads
// (as a script would read the output) and /dev/null. The files
// are read once first, so every run meets them in the page cache. Prints
// the medians, the ratios to cat and the export's peak resident set.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_export_bench
//   build-bench/bench_export_bench [--records N]
//   build-bench/bench_export_bench --setup DIR N   (the installation alone)
#include <fcntl.h>
#include <sys/types.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/main_entry.h"
#include "bench_support.h"
#include "support/host_fixture.h"
#include "support/user_fixture.h"

namespace {

using tav::bench::Median;
using tav::bench::Seconds;

void WriteInstallation(const std::string& dir, int records) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::mt19937 rng(20270103);
  tav::fixture::InstallSpec spec;
  spec.hostDir = dir + "/";
  spec.users.reserve(size_t(records));
  std::string ext = "C!";
  for (int n = 0; n < records; ++n) {
    tav::UserRecord r = tav::bench::RandomLastNameUser(rng, n);
    r.SetLastReadSlot(uint16_t(n % 65535 + 1));
    r.SetPriv(n == 0 ? 100 : 10);
    r.SetCity(n % 10 == 0 ? "D\x81sseldorf" : "Springfield");
    r.SetPhone("555-" + std::to_string(1000 + n % 9000));
    r.SetCallTot(uint16_t(n % 500));
    r.SetKeys(uint32_t(rng()));
    r.SetDobDay(uint8_t(1 + n % 28));
    r.SetDobMonth(uint8_t(1 + n % 12));
    r.SetDobYear(uint16_t(1950 + n % 50));
    if (n % 2 == 0) {
      const std::string text = "Calls in most evenings, likes the file areas and the chat; user " +
                               std::to_string(n) + " of the test base.";
      r.SetExtOffset(int32_t(ext.size()));
      const uint16_t slot = r.LastReadSlot(), len = uint16_t(text.size() + 1);
      ext += char(slot & 0xFF);
      ext += char(slot >> 8);
      ext += char(len & 0xFF);
      ext += char(len >> 8);
      ext += text;
      ext += '\0';
    }
    spec.users.push_back(r);
  }
  tav::fixture::WriteInstallation(dir, spec);
  tav::fixture::WriteBytes(dir + "/USER.EXT", ext);
}

// Runs argv with standard output into `sink` (a file, /dev/null, or "|":
// a pipe this process drains, as a script reading the output would);
// returns its wall time.
double Timed(const std::vector<std::string>& argv, const std::string& sink,
             long* maxRssKb = nullptr) {
  const bool pipe = sink == "|";
  // A fresh file each run (removed before the clock starts): truncating one
  // just written makes ext4 write it out first.
  if (!pipe && sink != "/dev/null") unlink(sink.c_str());
  int fds[2] = {-1, -1};
  if (pipe && ::pipe(fds) != 0) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = pipe ? fds[1] : open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    if (pipe) close(fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pipe) {
    close(fds[1]);
    static char buffer[1 << 17];
    while (read(fds[0], buffer, sizeof buffer) > 0) {
    }
    close(fds[0]);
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

}  // namespace

int main(int argc, char** argv) {
  // The child: tav itself, with the arguments after --tav.
  if (argc >= 2 && std::strcmp(argv[1], "--tav") == 0) {
    argv[1] = argv[0];
    return tav::MainEntry(argc - 1, argv + 1);
  }
  if (argc == 4 && std::strcmp(argv[1], "--setup") == 0) {
    WriteInstallation(argv[2], std::atoi(argv[3]));
    return 0;
  }
  int records = 100000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--records") == 0) records = std::atoi(argv[i + 1]);
  const std::filesystem::path scratch = tav::bench::MakeScratchDir("tav-export-bench-");
  const std::string dir = (scratch / "bbs").string();
  WriteInstallation(dir, records);
  const std::string user = dir + "/USER.BBS", ext = dir + "/USER.EXT";
  const std::string prm = "/m" + dir + "/COR.PRM";
  std::printf("%d records: USER.BBS %.1f MB, USER.EXT %.1f MB\n", records,
              double(std::filesystem::file_size(user)) / 1e6,
              double(std::filesystem::file_size(ext)) / 1e6);
  const std::vector<std::string> cat = {"cat", user, ext};
  const std::vector<std::string> csv = {"/proc/self/exe", "--tav", prm, "--export", "csv"};
  const std::vector<std::string> json = {"/proc/self/exe", "--tav", prm, "--export", "json"};
  // Warm the page cache, and check that the export runs.
  Timed(cat, "/dev/null");
  Timed(csv, (scratch / "out.csv").string());
  std::printf("CSV output %.1f MB\n",
              double(std::filesystem::file_size(scratch / "out.csv")) / 1e6);

  long rss = 0;
  for (const std::string& sink : {(scratch / "out").string(), std::string("|"), std::string("/dev/null")}) {
    std::vector<double> tc, tcsv, tjson;
    for (int round = 0; round < 5; ++round) {
      tc.push_back(Timed(cat, sink));
      tcsv.push_back(Timed(csv, sink, &rss));
      tjson.push_back(Timed(json, sink));
    }
    const double c = Median(tc), x = Median(tcsv), j = Median(tjson);
    std::printf("into %s: cat %.1f ms, csv %.1f ms (%.2f x cat), json %.1f ms (%.2f x cat)\n",
                sink == "/dev/null" ? "/dev/null" : sink == "|" ? "a pipe" : "a file", c * 1e3, x * 1e3, x / c, j * 1e3,
                j / c);
  }
  std::printf("export peak resident set %ld kB\n", rss);
  std::filesystem::remove_all(scratch);
  return 0;
}
