/*
 * Runs a program through the shell in a controlled environment and collects its output and exit
 * code by way of files. RunBinary quotes each word with ShellQuote, sends both streams and the
 * exit code into a TempDir of its own, and reads them with ReadWholeFile before that directory is
 * removed. TempDir also serves the test beds as their scratch directory.
 */
#include "support/run_binary.h"

#include <atomic>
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
