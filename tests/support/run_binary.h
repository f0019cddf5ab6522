#pragma once
// Runs a built binary the way a batch file would: in a given directory, with
// exactly the environment given, standard input from /dev/null (so never a
// terminal) and standard output captured in a file (so no colour escapes).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tav::fixture {

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output, UTF-8 as written
  std::string err;  // standard error
};

// env: the whole environment of the child (PATH is not inherited).
RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env = {});

// Who a child runs as, and its umask; what is left unset stays the test's
// own. Taking other ids needs root.
struct ChildIds {
  std::optional<uint32_t> uid, gid;
  std::vector<uint32_t> groups;  // the supplementary groups, set together with gid
  std::optional<uint32_t> umask;
};
// RunBinary under those ids and that umask (no shell in between).
RunResult RunBinaryAs(const ChildIds& ids, const std::string& binary,
                      const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env = {});

// `s` in single quotes for the shell, each quote inside it escaped.
std::string ShellQuote(const std::string& s);
// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// A fresh empty directory under the system's temporary directory; removed
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  bool Has(const std::string& name) const;          // the file or directory exists
  std::string Read(const std::string& name) const;  // "" when missing

 private:
  std::string path_;
};

}  // namespace tav::fixture
