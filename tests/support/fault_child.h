#pragma once
// A file operation run in a forked child with the fault hook armed, so a
// kill at durable operation N ends only the child and the test reads what
// it left on disk.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "platform/fault_injection.h"

namespace tav::fixture {

// Runs `body` in a child armed to take `action` at durable operation `at`
// (not armed when `at` is 0), with hard links refused from the first
// operation on when `noHardLinks`. The child's exit code: 137 when the hook
// killed it, 0 when the body ran through, 1 when it threw; -1 when the
// child did not exit.
inline int RunArmedChild(uint64_t at, fault::Action action, const std::function<void()>& body,
                         bool noHardLinks = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (noHardLinks) fault::Arm(1, fault::Action::kNoHardLinks);
    if (at > 0) fault::Arm(at, action);
    try {
      body();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How many durable operations `body` performs, counted in this process by
// a hook armed to kill at none; the hook is disarmed again after.
inline uint64_t CountOperations(const std::function<void()>& body, bool noHardLinks = false) {
  if (noHardLinks) fault::Arm(1, fault::Action::kNoHardLinks);
  fault::Arm(uint64_t(1) << 30, fault::Action::kKill);
  body();
  const uint64_t total = fault::Count();
  fault::Disarm();
  return total;
}

}  // namespace tav::fixture
