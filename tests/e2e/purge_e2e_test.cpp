// The interactive purge of the built binary on a demo installation in tmux,
// with a maintenance log that cannot be written: the session ends, the
// terminal is given back, the error stays on the screen and the exit code
// is 1; the user file is as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"

namespace tav {
namespace {

using e2e::TempDir;
using e2e::TmuxSession;

std::string Text(const std::vector<std::string>& screen, int row, int col, int len) {
  if (int(screen.size()) < row) return "";
  std::string line = cp437::FromUtf8(screen[row - 1]);
  if (int(line.size()) < col) return "";
  return line.substr(col - 1, len);
}

TEST(PurgeE2e, AnUnwritableLogEndsTheSessionWithItsErrorAndExitCodeOne) {
  if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string mk = std::string("'") + TAV_DEMO_BINARY + "' '" + (dir / "demo") + "' >/dev/null";
  ASSERT_EQ(std::system(mk.c_str()), 0) << "tav-demo failed";
  // The log field (52 bytes at 1347) names a file in a directory that is not there.
  std::string cfg = dir.Read("demo/TAV.CFG");
  ASSERT_GE(cfg.size(), 1347u + 52u);
  std::string log = "nodir/TAV.LOG";
  log.resize(52, '\0');
  cfg.replace(1347, 52, log);
  {
    std::ofstream f(dir / "demo/TAV.CFG", std::ios::binary | std::ios::trunc);
    f << cfg;
  }
  const std::string users = dir.Read("demo/USER.BBS");
  const std::string script = std::string("cd demo\nenv TERM=xterm-256color LC_ALL=C.UTF-8 '") +
                             TAV_BINARY + "' 2>../tav.log\n" +
                             "echo \"EXIT=$?\" > ../exit.txt\n"
                             "stty -a > ../stty.txt\n"
                             "touch ../done\n"
                             "sleep 30\n";
  TmuxSession tmux(dir, script);
  ASSERT_TRUE(tmux.WaitFor([](const std::vector<std::string>& s) {
    return Text(s, 24, 1, 1) == "└"_cp;
  })) << tmux.Dump();
  tmux.SendKeys("C-p");
  ASSERT_TRUE(tmux.WaitForText("Pack User File?")) << tmux.Dump();
  tmux.SendLiteral("y");
  ASSERT_TRUE(tmux.WaitForFile("done")) << tmux.Dump();

  EXPECT_EQ(dir.Read("exit.txt"), "EXIT=1\n") << dir.Read("tav.log");
  EXPECT_TRUE(tmux.WaitForText("  Error with 'nodir/TAV.LOG', valid path/name?")) << tmux.Dump();
  const std::string stty = dir.Read("stty.txt");
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
  EXPECT_EQ(dir.Read("demo/USER.BBS"), users);
  for (const char* temp : {"USER.U$$", "USER.E$$", "USER.BAK"})
    EXPECT_FALSE(std::filesystem::exists(dir / ("demo/" + std::string(temp)))) << temp;
}

}  // namespace
}  // namespace tav
