// tav on a demo installation in tmux, ended by signals sent with kill: the
// terminal is given back every time (cursor visible, echo and line mode on,
// alternate screen left, bracketed paste off); fatal signals keep the system's exit status, the
// termination signals end the session with exit code 1 after writing back
// the record being edited. And a terminal that cannot move the cursor is
// refused.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"

namespace tav {
namespace {

using e2e::TempDir;
using e2e::TmuxSession;

// Starts tav in the demo directory; its pid goes to tav.pid, what the shell
// then finds to exit.txt and stty.txt, and the next line it reads, in hex,
// to pasted.txt.
std::unique_ptr<TmuxSession> StartTav(const TempDir& dir, const std::string& term) {
  std::string mk = std::string("'") + TAV_DEMO_BINARY + "' '" + (dir / "demo") + "' >/dev/null";
  if (std::system(mk.c_str()) != 0) return nullptr;
  std::string script = "cd demo\nulimit -c 0\nenv TERM=" + term +
                       " LC_ALL=C.UTF-8 sh -c 'echo $$ > ../tav.pid; exec \"$0\"' '" + TAV_BINARY +
                       "' 2>../tav.log\n"
                       "echo \"EXIT=$?\" > ../exit.txt\n"
                       "stty -a > ../stty.txt\n"
                       "touch ../done\n"
                       "IFS= read -r line; printf '%s' \"$line\" | od -An -tx1 | tr -d ' \\n' > ../pasted.txt\n"
                       "sleep 30\n";
  return std::make_unique<TmuxSession>(dir, script);
}

// CP437 text of the plain screen at (row, col).
std::string Text(const std::vector<std::string>& screen, int row, int col, int len) {
  if (int(screen.size()) < row) return "";
  std::string line = cp437::FromUtf8(screen[row - 1]);
  if (int(line.size()) < col) return "";
  return line.substr(col - 1, len);
}

struct SignalCase {
  const char* name;
  int number;
  int shellStatus;  // $? after tav ended
};
std::ostream& operator<<(std::ostream& o, const SignalCase& c) { return o << "SIG" << c.name; }

class SignalsE2e : public testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = StartTav(dir_, "xterm-256color");
    ASSERT_TRUE(tmux_) << "tav-demo failed";
    ASSERT_TRUE(tmux_->WaitFor([](const std::vector<std::string>& s) {
      return Text(s, 2, 32, 19) == "Corvina User Editor" && Text(s, 24, 1, 1) == "└"_cp;
    })) << tmux_->Dump() << dir_.Read("tav.log");
    ASSERT_TRUE(tmux_->WaitForFile("tav.pid"));
    pid_ = dir_.Read("tav.pid");
    pid_.erase(pid_.find_last_not_of("\n") + 1);
  }
  void TearDown() override { tmux_.reset(); }

  // Keys (bytes 196-199) of record 0 as the file holds them.
  std::string StoredKeys() { return dir_.Read("demo/USER.BBS").substr(196, 4); }

  TempDir dir_;
  std::unique_ptr<TmuxSession> tmux_;
  std::string pid_;
};

TEST_P(SignalsE2e, TerminalIsRestoredAndTheExitStatusKept) {
  const SignalCase& c = GetParam();
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "0\n") << "a cursor shows on the record screen";
  const bool termination = c.number == SIGTERM || c.number == SIGHUP || c.number == SIGINT;
  const std::string keysBefore = StoredKeys();
  if (termination) {
    // An edit in progress: Alt-A takes key A from the user (row 11, col 55).
    ASSERT_EQ(Text(tmux_->Screen(), 11, 55, 1), "A") << tmux_->Dump();
    tmux_->SendKeys("M-a");
    ASSERT_TRUE(tmux_->WaitFor(
        [](const std::vector<std::string>& s) { return Text(s, 11, 55, 1) == "∙"_cp; }, 15000))
        << tmux_->Dump();
    ASSERT_EQ(StoredKeys(), keysBefore) << "written before the signal";
  }
  ASSERT_EQ(std::system(("kill -" + std::string(c.name) + " " + pid_).c_str()), 0);
  ASSERT_TRUE(tmux_->WaitForFile("done")) << tmux_->Dump();

  EXPECT_EQ(dir_.Read("exit.txt"), "EXIT=" + std::to_string(c.shellStatus) + "\n")
      << dir_.Read("tav.log");
  const std::string stty = dir_.Read("stty.txt");
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1\n");
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0\n");
  // A paste reaches the shell plain, not bracketed.
  tmux_->Paste("ok\n");
  ASSERT_TRUE(tmux_->WaitForFile("pasted.txt")) << tmux_->Dump();
  EXPECT_EQ(dir_.Read("pasted.txt"), "6f6b");
  if (termination) {
    std::string want = keysBefore;
    want[1] = char(uint8_t(want[1]) & ~1);  // key A is bit 8
    EXPECT_EQ(StoredKeys(), want) << "the pending edit was not written back";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EverySignal, SignalsE2e,
    testing::Values(SignalCase{"QUIT", SIGQUIT, 128 + SIGQUIT}, SignalCase{"ABRT", SIGABRT, 128 + SIGABRT},
                    SignalCase{"SEGV", SIGSEGV, 128 + SIGSEGV}, SignalCase{"BUS", SIGBUS, 128 + SIGBUS},
                    SignalCase{"FPE", SIGFPE, 128 + SIGFPE}, SignalCase{"PIPE", SIGPIPE, 128 + SIGPIPE},
                    SignalCase{"USR1", SIGUSR1, 128 + SIGUSR1}, SignalCase{"USR2", SIGUSR2, 128 + SIGUSR2},
                    SignalCase{"ALRM", SIGALRM, 128 + SIGALRM}, SignalCase{"TERM", SIGTERM, 1},
                    SignalCase{"HUP", SIGHUP, 1}, SignalCase{"INT", SIGINT, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalRefusalE2e, ATerminalThatCannotMoveTheCursorIsRefused) {
  if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  auto tmux = StartTav(dir, "dumb");
  ASSERT_TRUE(tmux) << "tav-demo failed";
  ASSERT_TRUE(tmux->WaitForFile("done")) << tmux->Dump();
  EXPECT_EQ(dir.Read("exit.txt"), "EXIT=1\n");
  EXPECT_NE(dir.Read("tav.log").find("cannot use the terminal (TERM=dumb): it cannot move the cursor"),
            std::string::npos)
      << dir.Read("tav.log");
  EXPECT_TRUE(tmux->WaitForText("error code = P210")) << tmux->Dump();
  const std::string stty = dir.Read("stty.txt");
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
}

}  // namespace
}  // namespace tav
