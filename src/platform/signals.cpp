#include "platform/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/errors.h"

namespace tav {

namespace {

// Everything a handler touches: plain data, written before the handlers
// can see it.
volatile std::sig_atomic_t terminationSignal = 0;
int wakePipe[2] = {-1, -1};

struct RestoreState {
  volatile std::sig_atomic_t armed = 0;
  int fd = -1;
  struct termios before {};
  char escapes[512] = {};
  size_t escapesLength = 0;
};
RestoreState restoreState;

struct sigaction resizeBefore {};

struct SuspendState {
  volatile std::sig_atomic_t armed = 0;
  int fd = -1;
  char leave[64] = {};
  char enter[64] = {};
};
SuspendState suspendState;
struct sigaction suspendBefore {};

// The signals whose default action ends the process and that a program may
// catch, apart from the three termination signals. The profiling timers
// (SIGPROF, SIGVTALRM) are left to a profiler that set them up.
constexpr int kFatalSignals[] = {
    SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS, SIGTRAP,  SIGPIPE,
    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, SIGSTKFLT,
};
// Those a whole-file operation holds: all but the faults, which the kernel
// delivers at once whatever the mask says (with the default action, so the
// terminal would stay raw), and SIGPIPE. SIGPIPE comes only from a write to
// a pipe whose reader went away; batch runs ignore it and see EPIPE, but a
// held signal stays pending even while ignored, and the release would turn
// `tav /p | head -1` into a termination after a finished purge.
constexpr int kHeldSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2,
    SIGALRM, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR,  SIGSTKFLT,
};

void WakeFromHandler() {
  if (wakePipe[1] < 0) return;
  const int saved = errno;
  const char b = 1;
  // A full pipe already wakes the wait: a failed write loses nothing.
  const ssize_t written = ::write(wakePipe[1], &b, 1);
  (void)written;
  errno = saved;
}

extern "C" void OnTerminationSignal(int s) {
  terminationSignal = s;
  WakeFromHandler();
}

// Curses learns the new size in its own handler (which takes the plain
// form); the wait then reads the resize as a key.
extern "C" void OnResizeSignal(int s) {
  const struct sigaction& before = resizeBefore;
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
    before.sa_handler(s);
  WakeFromHandler();
}

// Writes all of text to fd from a handler; gives up on an error.
void WriteAllFromHandler(int fd, const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, text + done, length - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

// Only async-signal-safe calls: write, tcsetattr, sigaction, sigprocmask,
// raise.
extern "C" void OnFatalSignal(int s) {
  const int saved = errno;
  if (restoreState.armed) {
    restoreState.armed = 0;
    WriteAllFromHandler(restoreState.fd, restoreState.escapes, restoreState.escapesLength);
    ::tcsetattr(restoreState.fd, TCSANOW, &restoreState.before);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(s, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, s);
  ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  errno = saved;
  // A fault returns to the faulting instruction and strikes again with the
  // default action; anything else dies here.
  ::raise(s);
}

void Handle(int s, void (*handler)(int), int flags);

// The stop itself is the handler before ours (curses gives the terminal
// back there and takes it again on SIGCONT), or the default action; it
// returns when the process goes on.
extern "C" void OnSuspendSignal(int s) {
  const int saved = errno;
  const bool armed = suspendState.armed != 0;
  if (armed) WriteAllFromHandler(suspendState.fd, suspendState.leave, std::strlen(suspendState.leave));
  const struct sigaction& before = suspendBefore;
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(s);
  } else {
    Handle(s, SIG_DFL, 0);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, s);
    ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(s);  // stops here until SIGCONT
    ::sigprocmask(SIG_BLOCK, &one, nullptr);
    Handle(s, OnSuspendSignal, SA_RESTART);
  }
  if (armed && suspendState.armed)
    WriteAllFromHandler(suspendState.fd, suspendState.enter, std::strlen(suspendState.enter));
  errno = saved;
}

void Handle(int s, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(s, &sa, nullptr);
}

void MakeWakePipe() {
  if (wakePipe[0] >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;  // waits then rely on EINTR alone
  wakePipe[0] = fds[0];
  wakePipe[1] = fds[1];
}

sigset_t HeldSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kHeldSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

bool TerminationRequested() { return terminationSignal != 0; }

namespace sig {

int TerminationSignal() { return terminationSignal; }

void RequestTermination(int signalNumber) { terminationSignal = signalNumber; }

void ClearTermination() { terminationSignal = 0; }

void InstallTerminationHandlers() {
  MakeWakePipe();
  // SA_RESTART keeps file reads and writes elsewhere from failing with
  // EINTR; the key wait does not restart and the pipe wakes it anyway.
  for (int s : {SIGTERM, SIGHUP, SIGINT}) Handle(s, OnTerminationSignal, SA_RESTART);
}

int WakeFd() { return wakePipe[0]; }

void DrainWake() {
  if (wakePipe[0] < 0) return;
  char buf[64];
  while (::read(wakePipe[0], buf, sizeof buf) > 0) {
  }
}

void WakeOnResize() {
  MakeWakePipe();
  struct sigaction sa {};
  sa.sa_handler = OnResizeSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct sigaction before {};
  ::sigaction(SIGWINCH, nullptr, &before);
  if (before.sa_handler == OnResizeSignal) return;  // already chained
  resizeBefore = before;
  ::sigaction(SIGWINCH, &sa, nullptr);
}

void ArmTerminalRestore(const TerminalRestore& r) {
  restoreState.armed = 0;
  restoreState.fd = r.fd;
  if (r.termiosBefore) std::memcpy(&restoreState.before, r.termiosBefore, sizeof restoreState.before);
  const size_t n = r.escapes ? std::min(std::strlen(r.escapes), sizeof restoreState.escapes - 1) : 0;
  std::memcpy(restoreState.escapes, r.escapes, n);
  restoreState.escapes[n] = 0;
  restoreState.escapesLength = n;
  for (int s : kFatalSignals) {
    // A signal ignored by whoever started us does not end the process.
    struct sigaction now {};
    if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN &&
        !(now.sa_flags & SA_SIGINFO))
      continue;
    Handle(s, OnFatalSignal, 0);
  }
  restoreState.armed = r.fd >= 0 && r.termiosBefore ? 1 : 0;
}

void WrapSuspend(int fd, const char* leave, const char* enter) {
  suspendState.armed = 0;
  suspendState.fd = fd;
  auto copy = [](char (&to)[64], const char* from) {
    const size_t n = from ? std::min(std::strlen(from), sizeof to - 1) : 0;
    std::memcpy(to, from, n);
    to[n] = 0;
  };
  copy(suspendState.leave, leave);
  copy(suspendState.enter, enter);
  struct sigaction now {};
  if (::sigaction(SIGTSTP, nullptr, &now) != 0) return;
  if (now.sa_handler != OnSuspendSignal) {
    if (now.sa_handler == SIG_IGN && !(now.sa_flags & SA_SIGINFO)) return;  // no stop to wrap
    suspendBefore = now;
    Handle(SIGTSTP, OnSuspendSignal, SA_RESTART);
  }
  suspendState.armed = fd >= 0 ? 1 : 0;
}

void DisarmTerminalRestore() {
  restoreState.armed = 0;
  suspendState.armed = 0;
}

HoldTermination::HoldTermination() {
  const sigset_t held = HeldSet();
  ::sigprocmask(SIG_BLOCK, &held, &before_);
}

int HoldTermination::TakeHeld() {
  const sigset_t held = HeldSet();
  int last = 0;
  struct timespec none {};
  for (;;) {
    const int s = ::sigtimedwait(&held, nullptr, &none);
    if (s <= 0) break;
    last = s;
  }
  return last;
}

void HoldTermination::Release() {
  if (released_) return;
  released_ = true;
  const int held = TakeHeld();
  if (held) terminationSignal = held;
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  if (TerminationRequested()) throw Terminated(TerminationSignal());
}

HoldTermination::~HoldTermination() {
  if (released_) return;
  const int held = TakeHeld();
  if (held) terminationSignal = held;
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void IgnorePipeForBatch() { Handle(SIGPIPE, SIG_IGN, 0); }

void PrepareBatchRun() {
  InstallTerminationHandlers();
  IgnorePipeForBatch();
}

}  // namespace sig
}  // namespace tav
