#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tav::fixture {

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // No escape works inside single quotes, so the quote is closed, an escaped one added and a new
    // one opened: it's becomes 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env) {
  TempDir io;
  std::string cmd = "cd " + ShellQuote(cwd) + " && env -i";
  for (const auto& [k, v] : env) cmd += " " + ShellQuote(k + "=" + v);
  cmd += " " + ShellQuote(binary);
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  cmd += " </dev/null >" + ShellQuote(io / "out") + " 2>" + ShellQuote(io / "err");
  // After a semicolon this runs even if cd fails; the code is then that of cd, and out and err
  // read as empty.
  cmd += "; echo $? >" + ShellQuote(io / "rc");
  // The return value is the shell's own status, so it only tells whether a shell could be started.
  if (std::system(cmd.c_str()) == -1) throw std::runtime_error("cannot run a shell");
  RunResult r;
  r.out = ReadWholeFile(io / "out");
  r.err = ReadWholeFile(io / "err");
  std::string rc = ReadWholeFile(io / "rc");
  r.exitCode = rc.empty() ? -1 : std::atoi(rc.c_str());
  return r;
}

RunResult RunBinaryAs(const ChildIds& ids, const std::string& binary,
                      const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env) {
  TempDir io;
  // Everything the child needs is made before the fork: after it the child
  // only calls what is safe there.
  std::vector<std::string> argStore = {binary};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<gid_t> groups(ids.groups.begin(), ids.groups.end());
  // Opened here, as the test's own account: the child may not be able to
  // write the test's directory.
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the child's files");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (ids.umask) ::umask(mode_t(*ids.umask));
    if (ids.gid) {
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid_t(*ids.gid)) != 0)
        ::_exit(126);
    }
    if (ids.uid && ::setuid(uid_t(*ids.uid)) != 0) ::_exit(126);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for the child");
  }
  RunResult r;
  r.out = ReadWholeFile(io / "out");
  r.err = ReadWholeFile(io / "err");
  // As a shell reports it: a signal's death is 128 + its number.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // create_directories accepts a directory that already exists, so freshness rests on the name:
  // the counter separates objects within a process, the random number separates processes.
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            ("tav-test-" + std::to_string(now) + "-" + std::to_string(std::random_device{}()) +
                             "-" + std::to_string(counter++));
  std::filesystem::create_directories(p);
  path_ = p.string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

bool TempDir::Has(const std::string& name) const { return std::filesystem::exists(*this / name); }

// A missing file and an empty one both give ""; Has tells them apart.
std::string TempDir::Read(const std::string& name) const { return ReadWholeFile(*this / name); }

}  // namespace tav::fixture
