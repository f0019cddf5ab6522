#pragma once
// Signals that end the process. The termination signals (SIGTERM, SIGHUP,
// SIGINT) only set a flag and wake the key wait: the session then ends as
// Quit does, writing back a changed record first. The other signals that
// would end the process give the terminal back before they take their
// default action. This is the one place with process-wide mutable state.
#include <csignal>

namespace tav {

// True once a termination signal has arrived.
bool TerminationRequested();

namespace sig {

// The termination signal that arrived (0 for none).
int TerminationSignal();

// Asks for the end of the session as a termination signal would (the
// terminal hung up without one).
void RequestTermination(int signalNumber);

// Forgets a termination request, so that one process can run several
// operations in turn (the tests do).
void ClearTermination();

// Installs the handlers of SIGTERM, SIGHUP and SIGINT (flag plus wake-up).
// Idempotent. Call before curses starts, so that it leaves them to us.
void InstallTerminationHandlers();

// The read end of the wake-up pipe that the handlers write to (a termination
// signal, a resize), or -1 before any handler is installed. A key wait polls
// it beside the terminal, so no signal between the last check and the wait
// is lost.
int WakeFd();
// Empties the wake-up pipe.
void DrainWake();
// Makes a resize (SIGWINCH) wake the key wait too, keeping the handler that
// is in place (curses' own, which learns the new size). Call after curses
// has started.
void WakeOnResize();

// What a fatal signal writes to the terminal before the process dies: the
// modes to put back (the file descriptor and its termios as they were
// before the session) and the escape strings, prepared in advance, that
// show the cursor, reset the attributes and leave the alternate screen.
// Arming installs the handlers of every other signal that would end the
// process (SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE,
// SIGUSR1, SIGUSR2, SIGALRM ...; not those ignored when we started): they
// restore, then re-raise the signal with its default action, so exit
// statuses and core dumps stay the system's.
struct TerminalRestore {
  int fd = -1;
  const void* termiosBefore = nullptr;  // a struct termios; copied
  const char* escapes = "";             // copied; at most 511 bytes kept
};
void ArmTerminalRestore(const TerminalRestore& r);
// A suspension (SIGTSTP; sent by kill, since raw mode keeps Ctrl-Z a key)
// gives the terminal back until the process goes on: `leave` is written to
// fd, the handler in place (curses', which restores the modes and takes the
// terminal again on SIGCONT) or else the default action stops the process,
// and `enter` is written once it runs again. Leaves an ignored SIGTSTP
// ignored. Call after curses has started. Both strings are copied (at most
// 63 bytes kept).
void WrapSuspend(int fd, const char* leave, const char* enter);
// The terminal was given back the ordinary way; fatal signals and a
// suspension no longer touch it.
void DisarmTerminalRestore();

// Holds every blockable signal that would end the process while a
// whole-file operation must not be cut (synchronous faults such as SIGSEGV
// cannot be held and still restore the terminal; SIGPIPE is not held, a
// closed output pipe being no request to stop). Release() lets them go;
// when one arrived meanwhile, or a termination was already pending, it
// throws Terminated (exit code 1) instead of letting the signal act. The
// destructor of a guard that was not released (an exception is on its way)
// only turns a held signal into a pending termination request.
class HoldTermination {
 public:
  HoldTermination();
  ~HoldTermination();
  HoldTermination(const HoldTermination&) = delete;
  HoldTermination& operator=(const HoldTermination&) = delete;
  void Release();

 private:
  int TakeHeld();  // consumes the held signals; the last one, or 0
  sigset_t before_;
  bool released_ = false;
};

// Batch runs write to pipes: a reader that went away gives EPIPE, which the
// run reports, instead of killing it.
void IgnorePipeForBatch();

// Everything a batch run (/a, /p, /s) needs: the termination handlers, so
// that a termination signal stops the run where stopping leaves every file
// as it was (or is held over a replace) and the run ends with exit code 1,
// and a closed pipe that never kills it. Idempotent.
void PrepareBatchRun();

}  // namespace sig
}  // namespace tav
