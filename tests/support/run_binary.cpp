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

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env) {
  TempDir io;
  std::string cmd = "cd " + Quote(cwd) + " && env -i";
  for (const auto& [k, v] : env) cmd += " " + Quote(k + "=" + v);
  cmd += " " + Quote(binary);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " </dev/null >" + Quote(io / "out") + " 2>" + Quote(io / "err");
  cmd += "; echo $? >" + Quote(io / "rc");
  if (std::system(cmd.c_str()) == -1) throw std::runtime_error("cannot run a shell");
  RunResult r;
  r.out = Slurp(io / "out");
  r.err = Slurp(io / "err");
  std::string rc = Slurp(io / "rc");
  r.exitCode = rc.empty() ? -1 : std::atoi(rc.c_str());
  return r;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            ("tav-test-" + std::to_string(now) + "-" + std::to_string(std::random_device{}()) +
                             "-" + std::to_string(counter++));
  std::filesystem::create_directories(p);
  path_ = p.string();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tav::fixture
