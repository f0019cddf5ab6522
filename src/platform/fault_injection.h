#pragma once
// A test-only hook that counts durable file operations and, at a chosen
// operation, kills the process or makes the operation fail as the system
// would. Builds without TAV_FAULT_INJECTION compile it to nothing; builds
// with it pay, while disarmed, a call, a counter and two predictable branches
// per durable operation, each of which is a system call anyway.
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tav::fault {

enum class Op { kWrite, kFlush, kLink, kRename, kDelete, kTruncate, kCreate };

enum class Action {
  kNone,
  kKill,         // _exit(137) at the operation, before it happens
  kDiskFull,     // the operation fails with ENOSPC
  kFlushError,   // the first flush from the chosen operation on fails with EIO
  kNoHardLinks,  // every link fails with EPERM (forces the copy path)
  kPause,        // the process stops itself (SIGSTOP) before the operation, then
                 // goes ahead when continued: a test acts in that moment
  kPartialWrite, // a write puts the first k of its n bytes on disk, then fails
                 // with ENOSPC, as a disk that fills in the middle of a write
                 // does; an operation that writes no bytes fails whole (ENOSPC)
};

// k of a partial write: a byte count, or kHalf for n / 2. It is never n or
// more: a write of n bytes lets at most n - 1 through, so it always ends short.
constexpr uint64_t kHalf = ~uint64_t(0);

// What the hook makes of a write of n bytes: `allowed` of them go to disk
// for real, then the write fails with `error` (0: the whole write goes ahead,
// allowed == n).
struct WriteVerdict {
  int error = 0;
  size_t allowed = 0;
};

#ifdef TAV_FAULT_INJECTION
// Arms the hook: the `at`-th durable operation (1-based) from now does
// `action` (kFlushError: the first flush from `at` on). kNoHardLinks applies
// to every link from `at` on and stays in force beside a later Arm of
// another action (links refused, and a kill at operation N) until Disarm.
// Also read from the environment by ArmFromEnvironment (TAV_FAULT_AT=N,
// TAV_FAULT_ACTION=kill|full|eio|nolink|pause|partial|partial:K, or
// "kill,nolink" and the like; partial lets half a write through, partial:K
// K bytes), so a test can inject into the binary; without both variables,
// or with values it does not know, the hook stays disarmed. `partialBytes`
// is the k of kPartialWrite.
void Arm(uint64_t at, Action action, uint64_t partialBytes = kHalf);
void ArmFromEnvironment();
void Disarm();
uint64_t Count();  // durable operations seen since the last Arm/Disarm
// Called by the file layer before each durable operation. Returns the errno
// the operation must fail with, or 0 to go ahead; kKill never returns.
int Point(Op op, const char* path = nullptr, const char* path2 = nullptr);
// The same for a write of n bytes (counted as an Op::kWrite): a partial
// write armed at it lets only part of the bytes through.
WriteVerdict WritePoint(const char* path, size_t n);
// Test-only recording: `observer` (nullptr: none) sees every durable
// operation, before the armed action, with the path it acts on (the source
// and the new name of a link or rename). A crash model uses it to tell what
// had been flushed when the process died. Kept across Arm and Disarm.
using Observer = void (*)(Op op, const char* path, const char* path2);
void Observe(Observer observer);
#else
inline void Arm(uint64_t, Action, uint64_t = kHalf) {}
inline void ArmFromEnvironment() {}
inline void Disarm() {}
inline uint64_t Count() { return 0; }
inline constexpr int Point(Op, const char* = nullptr, const char* = nullptr) { return 0; }
inline constexpr WriteVerdict WritePoint(const char*, size_t n) { return {0, n}; }
using Observer = void (*)(Op op, const char* path, const char* path2);
inline void Observe(Observer) {}
#endif

// A system call behind the hook: fails with the injected errno (-1, errno
// set) or makes the call.
// The paths name what the call acts on, for the recording.
template <class Call>
int Guarded(Op op, const char* path, const char* path2, Call&& call) {
  if (const int e = Point(op, path, path2)) {
    errno = e;
    return -1;
  }
  return call();
}
template <class Call>
int Guarded(Op op, const char* path, Call&& call) {
  return Guarded(op, path, nullptr, call);
}
template <class Call>
int Guarded(Op op, Call&& call) {
  return Guarded(op, nullptr, nullptr, call);
}

// link(2), rename(2) and unlink(2) behind the hook, for the file layer.
int Link(const char* from, const char* to);
int Rename(const char* from, const char* to);
int Unlink(const char* path);

}  // namespace tav::fault
