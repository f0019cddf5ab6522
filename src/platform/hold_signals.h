#pragma once
// Signals around the whole-file rewrites of a batch run.
//  - CatchTermination: for the life of the object, the signals that would
//    end the process (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
//    SIGALRM) only raise a flag, and SIGPIPE is ignored (a closed pipe never
//    kills a purge). The run asks TerminationCaught() where stopping is safe.
//  - HoldTermination: for the life of the object those signals are blocked;
//    when it goes they are delivered (to the flag, under CatchTermination).
#include <csignal>

namespace tav::sig {

class CatchTermination {
 public:
  CatchTermination();
  ~CatchTermination();
  CatchTermination(const CatchTermination&) = delete;
  CatchTermination& operator=(const CatchTermination&) = delete;

 private:
  struct sigaction saved_[8];
};

// True once a caught signal arrived (stays set until ResetTermination).
bool TerminationCaught();
void ResetTermination();

class HoldTermination {
 public:
  HoldTermination();
  ~HoldTermination();
  HoldTermination(const HoldTermination&) = delete;
  HoldTermination& operator=(const HoldTermination&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace tav::sig
