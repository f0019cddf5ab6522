#pragma once
// The built binary run with its fault hook pausing it (SIGSTOP) before one
// durable operation, so a test can act in exactly that moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tav::crash {

struct PausedBinaryRun {
  bool paused = false;  // it reached operation `at` and stood still there
  int exitCode = -1;    // -1: ended by a signal
};

// Runs `binary` with `args` in `cwd`, standard input from /dev/null,
// standard output into `outPath` and standard error into `errPath` (the
// same file when they are equal). Before durable operation `at` it stops;
// then `during` runs, `signal` (when not 0) is sent, and it goes on.
inline PausedBinaryRun RunBinaryPausedAt(const std::string& binary,
                                         const std::vector<std::string>& args,
                                         const std::string& cwd, uint64_t at,
                                         const std::string& outPath, const std::string& errPath,
                                         const std::function<void()>& during, int signal = 0) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TAV_FAULT_AT=" + std::to_string(at),
                                  "TAV_FAULT_ACTION=pause"};
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        errPath == outPath ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(120);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(121);
  }
  PausedBinaryRun r;
  int status = 0;
  while (::waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status)) {
    r.paused = true;
    during();
    if (signal != 0) ::kill(pid, signal);
    ::kill(pid, SIGCONT);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace tav::crash
