#pragma once
// A test-only hook that counts durable file operations and, at a chosen
// operation, kills the process or makes the operation fail as the system
// would. Normal builds compile it to nothing (TAV_FAULT_INJECTION unset).
#include <cstdint>

namespace tav::fault {

enum class Op { kWrite, kFlush, kLink, kRename, kDelete, kTruncate };

enum class Action {
  kNone,
  kKill,          // _exit at the operation, before it happens
  kDiskFull,      // the operation fails with ENOSPC
  kFlushError,    // a flush fails with EIO
  kNoHardLinks,   // every link fails with EPERM (forces the copy path)
};

#ifdef TAV_FAULT_INJECTION
// Arms the hook: the `at`-th durable operation (1-based) from now does
// `action` (kNoHardLinks applies to every link from `at` on). Also read from
// the environment (TAV_FAULT_AT, TAV_FAULT_ACTION=kill|full|eio|nolink) by
// ArmFromEnvironment, so a test can inject into the binary.
void Arm(uint64_t at, Action action);
void ArmFromEnvironment();
void Disarm();
uint64_t Count();  // durable operations seen since the last Arm/Disarm
// Called by the file layer before each durable operation. Returns the errno
// the operation must fail with, or 0 to go ahead; kKill never returns.
int Point(Op op);
#else
inline void Arm(uint64_t, Action) {}
inline void ArmFromEnvironment() {}
inline void Disarm() {}
inline uint64_t Count() { return 0; }
inline constexpr int Point(Op) { return 0; }
#endif

}  // namespace tav::fault
