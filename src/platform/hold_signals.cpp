/*
 * Swaps signal handlers and masks in constructors and puts the saved ones back in destructors, so
 * nested objects must end in reverse order.
 */
#include "platform/hold_signals.h"

namespace tav::sig {
namespace {

constexpr int kEnding[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
// Seven signals here plus SIGPIPE in the last slot fill the eight entries of saved_; a longer list
// needs a larger array.
constexpr int kCaught = sizeof kEnding / sizeof kEnding[0];

volatile std::sig_atomic_t caught = 0;

extern "C" void OnEndingSignal(int sig) { caught = sig; }

}  // namespace

CatchTermination::CatchTermination() {
  struct sigaction sa {};
  sa.sa_handler = OnEndingSignal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kCaught; ++i) sigaction(kEnding[i], &sa, &saved_[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved_[kCaught]);
}

CatchTermination::~CatchTermination() {
  for (int i = 0; i < kCaught; ++i) sigaction(kEnding[i], &saved_[i], nullptr);
  sigaction(SIGPIPE, &saved_[kCaught], nullptr);
}

bool TerminationCaught() { return caught != 0; }
void ResetTermination() { caught = 0; }

HoldTermination::HoldTermination() {
  sigset_t hold;
  sigemptyset(&hold);
  for (int s : kEnding) sigaddset(&hold, s);
  sigprocmask(SIG_BLOCK, &hold, &saved_);
}

// Restores the earlier mask instead of unblocking, so an inner hold ending leaves the signals
// blocked for the outer one.
HoldTermination::~HoldTermination() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace tav::sig
