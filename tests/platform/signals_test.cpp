// Signals that end the process: the termination flag and its wake-up, the
// terminal restore of the fatal ones, holding them over a whole-file step,
// and SIGPIPE in batch runs. Each case runs in a child process, since
// handlers and masks are the process's own.
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/terminal.h"

namespace tav {
namespace {

// Runs body in a forked child and returns its wait status. The child ends
// with body's result; an alarm ends a child that hangs.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct rlimit none {};
    setrlimit(RLIMIT_CORE, &none);  // the fatal cases leave no core files
    alarm(10);
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool Readable(int fd) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  return poll(&p, 1, 0) == 1;
}

std::string SignalName(int s) {
  const char* n = sigabbrev_np(s);
  return n ? n : std::to_string(s);
}

TEST(TerminationSignals, SetTheFlagWakeTheWaitAndLetTheProcessRun) {
  for (int s : {SIGTERM, SIGHUP, SIGINT}) {
    const int status = InChild([s] {
      sig::InstallTerminationHandlers();
      if (TerminationRequested() || sig::WakeFd() < 0 || Readable(sig::WakeFd())) return 1;
      raise(s);
      if (!TerminationRequested() || sig::TerminationSignal() != s) return 2;
      if (!Readable(sig::WakeFd())) return 3;
      sig::DrainWake();
      if (Readable(sig::WakeFd())) return 4;
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << SignalName(s) << " ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0) << SignalName(s);
  }
}

TEST(TerminationSignals, ResizeWakesTheWaitAndKeepsTheHandlerInPlace) {
  const int status = InChild([] {
    static volatile std::sig_atomic_t seen = 0;
    struct sigaction sa {};
    sa.sa_handler = [](int) { seen = 1; };
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    sig::WakeOnResize();
    raise(SIGWINCH);
    if (!seen) return 1;
    if (!Readable(sig::WakeFd())) return 2;
    return TerminationRequested() ? 3 : 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The key wait on a real session (drawing to /dev/null, keys from a pipe):
// whatever ends it while it blocks, it throws Terminated and leaves the
// terminal to the session, which writes back and restores on its way out.
TEST(TerminationSignals, EndTheKeyWaitWithAPlannedEnd) {
  struct Case {
    const char* what;
    int want;  // the signal Terminated carries
    std::function<void(int keysFd)> end;
  } cases[] = {
      {"SIGTERM", SIGTERM, [](int) { kill(getpid(), SIGTERM); }},
      {"SIGHUP", SIGHUP, [](int) { kill(getpid(), SIGHUP); }},
      {"SIGINT", SIGINT, [](int) { kill(getpid(), SIGINT); }},
      {"the terminal hanging up", SIGHUP, [](int keysFd) { close(keysFd); }},
  };
  for (const Case& c : cases) {
    const int status = InChild([&c] {
      sig::InstallTerminationHandlers();
      int fds[2];
      if (pipe(fds) != 0) return 1;
      FILE* in = fdopen(fds[0], "r");
      FILE* out = std::fopen("/dev/null", "w");
      auto term = Terminal::OpenOn(out, in, "xterm", 25, 80);
      Keyboard& kb = term->keyboard();
      SystemClock clock;
      std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.end(fds[1]);
      });
      int code = 2;  // the wait ran out without an end
      try {
        kb.Wait(clock, 5'000);
      } catch (const Terminated& t) {
        code = t.signalNumber == c.want ? 0 : 3;
      }
      ender.join();
      if (code == 0) {
        // Every later poll ends the same way.
        try {
          kb.Poll();
          code = 4;
        } catch (const Terminated&) {
        }
      }
      return code;
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.what << " ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
  }
}

// A pseudo-terminal whose slave side starts in line mode with echo; the
// child arms the restore with those modes, makes it raw, and is killed.
class FatalSignals : public testing::TestWithParam<int> {};

TEST_P(FatalSignals, RestoreTheTerminalThenDieOfTheSignal) {
  const int s = GetParam();
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios lineMode {};
  ASSERT_EQ(tcgetattr(slave, &lineMode), 0);
  lineMode.c_lflag |= ECHO | ICANON;
  lineMode.c_oflag &= ~tcflag_t(OPOST);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &lineMode), 0);

  const int status = InChild([&] {
    sig::TerminalRestore r;
    r.fd = slave;
    r.termiosBefore = &lineMode;
    r.escapes = "\x1b[0m\x1b[?25h<restored>";
    sig::ArmTerminalRestore(r);
    struct termios raw = lineMode;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    raise(s);
    return 0;  // only reached when the signal did not end the process
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << SignalName(s) << " status " << status;
  EXPECT_EQ(WTERMSIG(status), s) << SignalName(s);

  struct termios after {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO) << SignalName(s);
  EXPECT_TRUE(after.c_lflag & ICANON) << SignalName(s);
  char buf[256];
  fcntl(master, F_SETFL, O_NONBLOCK);
  const ssize_t n = read(master, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "\x1b[0m\x1b[?25h<restored>") << SignalName(s);
  close(slave);
  close(master);
}

INSTANTIATE_TEST_SUITE_P(EveryFatalSignal, FatalSignals,
                         testing::Values(SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGPIPE, SIGUSR1,
                                         SIGUSR2, SIGALRM),
                         [](const auto& info) { return SignalName(info.param); });

TEST(FatalSignals, AfterTheOrdinaryRestoreTouchNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct termios modes {};
  const int status = InChild([&] {
    sig::TerminalRestore r;
    r.fd = fds[1];
    r.termiosBefore = &modes;
    r.escapes = "<restored>";
    sig::ArmTerminalRestore(r);
    sig::DisarmTerminalRestore();
    raise(SIGUSR1);
    return 0;
  });
  close(fds[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
  char buf[32];
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 0) << "nothing written";
  close(fds[0]);
}

TEST(FatalSignals, OneIgnoredByWhoeverStartedUsStaysIgnored) {
  struct termios modes {};
  const int status = InChild([&] {
    signal(SIGUSR2, SIG_IGN);
    sig::TerminalRestore r;
    r.fd = -1;
    r.termiosBefore = &modes;
    sig::ArmTerminalRestore(r);
    raise(SIGUSR2);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What a held signal does when the hold ends: Release throws Terminated
// (exit code 1) whatever the signal's own action would have been.
TEST(HoldTermination, HeldSignalsAreHonouredAsTerminationOnRelease) {
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    const int status = InChild([s] {
      sig::InstallTerminationHandlers();
      sig::HoldTermination hold;
      raise(s);
      if (TerminationRequested()) return 1;  // acted on inside the hold
      try {
        hold.Release();
      } catch (const Terminated& t) {
        if (t.exitCode != 1) return 2;
        return t.signalNumber == s && TerminationRequested() ? 0 : 3;
      }
      return 4;
    });
    ASSERT_TRUE(WIFEXITED(status)) << SignalName(s) << " ended the process inside the hold";
    EXPECT_EQ(WEXITSTATUS(status), 0) << SignalName(s);
  }
}

TEST(HoldTermination, ReleaseWithoutASignalGoesOnAndRestoresTheMask) {
  const int status = InChild([] {
    sig::InstallTerminationHandlers();
    sigset_t before, after;
    sigprocmask(SIG_SETMASK, nullptr, &before);
    {
      sig::HoldTermination hold;
      hold.Release();
    }
    sigprocmask(SIG_SETMASK, nullptr, &after);
    if (sigismember(&after, SIGTERM) != sigismember(&before, SIGTERM)) return 1;
    raise(SIGTERM);  // acted on at once again
    return TerminationRequested() ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HoldTermination, AGuardLeftByAnExceptionLeavesTheSignalAsAPendingRequest) {
  const int status = InChild([] {
    sig::InstallTerminationHandlers();
    try {
      sig::HoldTermination hold;
      raise(SIGUSR1);
      throw Failure(Fail::kWrite, "disk full");
    } catch (const Failure&) {
    }
    return TerminationRequested() && sig::TerminationSignal() == SIGUSR1 ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "the held signal killed the process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A batch run: termination signals become a request the run heeds, which
// can be forgotten between runs, and a closed pipe never kills it.
TEST(PrepareBatchRun, TerminationBecomesARequestAndAClosedPipeAnError) {
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    const int status = InChild([s] {
      sig::PrepareBatchRun();
      sig::PrepareBatchRun();  // twice changes nothing
      raise(s);
      if (!TerminationRequested() || sig::TerminationSignal() != s) return 1;
      sig::ClearTermination();
      if (TerminationRequested()) return 2;
      int fds[2];
      if (pipe(fds) != 0) return 3;
      close(fds[0]);
      return write(fds[1], "x", 1) < 0 && errno == EPIPE ? 0 : 4;
    });
    ASSERT_TRUE(WIFEXITED(status)) << SignalName(s) << " ended the batch run";
    EXPECT_EQ(WEXITSTATUS(status), 0) << SignalName(s);
  }
}

// A batch run whose reader went away (`tav /p | head -1`) writes its lines
// into a closed pipe during the replace too: that is no request to stop.
TEST(PrepareBatchRun, AClosedPipeInsideAHoldIsNoTermination) {
  const int status = InChild([] {
    sig::PrepareBatchRun();
    int fds[2];
    if (pipe(fds) != 0) return 1;
    close(fds[0]);
    sig::HoldTermination hold;
    if (write(fds[1], "x", 1) >= 0 || errno != EPIPE) return 2;
    try {
      hold.Release();
    } catch (const Terminated&) {
      return 3;
    }
    return TerminationRequested() ? 4 : 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(IgnorePipeForBatch, AClosedPipeGivesEpipeInsteadOfKilling) {
  const int status = InChild([] {
    sig::IgnorePipeForBatch();
    int fds[2];
    if (pipe(fds) != 0) return 1;
    close(fds[0]);
    const ssize_t n = write(fds[1], "x", 1);
    return n < 0 && errno == EPIPE ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tav
