// What the benches that time a maintenance run against `cp A B && sync B`
// share: wall-time figures, a scratch directory, a user file of random last
// names and the peak resident set of a child that runs one mode of the same
// bench binary.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/user_fixture.h"

namespace tav::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A fresh directory below the system's temporary one, named `prefix` and a
// random number so that runs side by side do not meet.
inline std::filesystem::path MakeScratchDir(const std::string& prefix) {
  std::random_device rd;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()));
  std::filesystem::create_directory(dir);
  return dir;
}

// The shell command the runs are measured against.
inline std::string CopyAndSyncCommand(const std::string& from, const std::string& to) {
  return "cp '" + from + "' '" + to + "' && sync '" + to + "'";
}

// Runs `command` through the shell and adds its wall time to `times`;
// false, said on standard error, when it fails.
inline bool TimeShell(const std::string& command, std::vector<double>& times) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
  }
  times.push_back(Seconds(t0));
  return true;
}

// Runs `program` with `args` as a fresh process in directory `dir` (empty:
// this one), its output to /dev/null, as a script or cron job starts it; its
// wall time (seconds) and peak resident set (kB), or false when it did not
// exit 0.
inline bool RunFresh(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, double& seconds, long& peakKb) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return false;
  seconds = Seconds(t0);
  peakKb = ru.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Record `n` of a user file of random last names (3 to 9 letters, about 6
// on average) behind seven first names in turn; `rng` carries the sequence
// from one record to the next.
inline tav::UserRecord RandomLastNameUser(std::mt19937& rng, int n) {
  static const char* const kFirst[] = {"Anne", "Bob", "Carla", "Dieter", "Eve", "Frank", "Gina"};
  std::string last;
  const int len = 3 + int(rng() % 7);
  last += char('A' + rng() % 26);
  for (int i = 1; i < len; ++i) last += char('a' + rng() % 26);
  return tav::fixture::MakeUser(std::string(kFirst[n % 7]) + " " + last);
}

// Peak resident set (kB) of a child that runs this binary as
// `name mode arg`, or -1 where it could not run or did not exit 0.
inline long ChildPeakKb(const char* name, const char* mode, const std::string& arg) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", name, mode, arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return ru.ru_maxrss;
}

}  // namespace tav::bench
