// Writes the system completes only in part: the file layer reports where
// and how much landed, and cuts a short append back only while its bytes
// still end the file. The system's own short writes come from a file size
// limit (RLIMIT_FSIZE), in a child, since the limit is the process's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "support/run_binary.h"

namespace tav {
namespace {

using fixture::TempDir;

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `body` in a child whose files cannot grow past `limit` bytes (SIGXFSZ
// ignored, so a write past it comes back short). The child writes nothing
// to its output, which the limit would cut too; its result is the exit code.
int WithSizeLimit(rlim_t limit, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r {};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = limit;  // the hard limit stays, so the soft one can go up again
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(90);
    int code = 91;
    try {
      code = body();
    } catch (...) {
      code = 92;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShortWrite, ASystemShortAppendIsReportedAndCutBack) {
  TempDir dir;
  Put(dir / "A", std::string(100, 'o'));
  const int code = WithSizeLimit(150, [&] {
    fs::File f(dir / "A", fs::Mode::kAppend);
    try {
      f.Append(std::string(100, 'n').data(), 100);
      return 1;
    } catch (const fs::ShortWrite& w) {
      if (w.offset() != 100 || w.written() != 50) return 2;
      if (f.Length() != 150) return 3;
      return f.CutBackAppend(w) ? 0 : 4;
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Read("A"), std::string(100, 'o'));
}

TEST(ShortWrite, ASystemShortWriteAtSaysWhatLanded) {
  TempDir dir;
  Put(dir / "A", "0123456789");
  const int code = WithSizeLimit(14, [&] {
    fs::File f(dir / "A", fs::Mode::kReadWrite);
    try {
      f.WriteAt(8, "abcdefgh", 8);
      return 1;
    } catch (const fs::ShortWrite& w) {
      return w.offset() == 8 && w.written() == 6 ? 0 : 2;
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Read("A"), "01234567abcdef");
}

// Another writer's bytes behind the short append would go with a cut: the
// partial bytes stay, and so does everything after them.
TEST(ShortWrite, BytesAppendedBehindAShortAppendAreNeverCut) {
  TempDir dir;
  Put(dir / "A", "old");
  const int code = WithSizeLimit(6, [&] {
    fs::File ours(dir / "A", fs::Mode::kAppend);
    try {
      ours.Append("ours", 4);
      return 1;
    } catch (const fs::ShortWrite& w) {
      // The other writer gets room and appends behind the partial bytes.
      struct rlimit r {};
      ::getrlimit(RLIMIT_FSIZE, &r);
      r.rlim_cur = r.rlim_max;
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 2;
      fs::File(dir / "A", fs::Mode::kAppend).Append("BBS", 3);
      return ours.CutBackAppend(w) ? 3 : 0;
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Read("A"), "oldourBBS");
}

}  // namespace
}  // namespace tav
