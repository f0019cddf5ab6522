#include "platform/fault_injection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tav::fault {

int Link(const char* from, const char* to) {
  return Guarded(Op::kLink, from, to, [&] { return ::link(from, to); });
}

int Rename(const char* from, const char* to) {
  return Guarded(Op::kRename, from, to, [&] { return std::rename(from, to); });
}

int Unlink(const char* path) {
  return Guarded(Op::kDelete, path, [&] { return ::unlink(path); });
}

#ifdef TAV_FAULT_INJECTION
namespace {

// Test-only state of one process (a forked child inherits it as armed).
struct State {
  uint64_t count = 0;
  uint64_t at = 0;  // 0: nothing armed besides the link refusal
  Action action = Action::kNone;
  bool flushFailed = false;
  uint64_t noLinksFrom = 0;  // 0: links work
  uint64_t partialBytes = kHalf;
};
State state;
// Kept outside State, because Arm and Disarm overwrite the whole of State.
Observer observer = nullptr;

}  // namespace

void Arm(uint64_t at, Action action, uint64_t partialBytes) {
  if (at == 0) at = 1;
  const uint64_t noLinks = state.noLinksFrom ? 1 : 0;
  state = State{};
  state.noLinksFrom = noLinks;
  if (action == Action::kNoHardLinks) {
    state.noLinksFrom = at;
  } else if (action != Action::kNone) {
    state.at = at;
    state.action = action;
    state.partialBytes = partialBytes;
  }
}

void Disarm() { state = State{}; }

uint64_t Count() { return state.count; }

void ArmFromEnvironment() {
  const char* at = std::getenv("TAV_FAULT_AT");
  const char* actions = std::getenv("TAV_FAULT_ACTION");
  if (!at || !actions) return;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(at, &end, 10);
  if (end == at || *end != '\0' || n == 0) return;
  // The link refusal first, so that the other action's Arm keeps it.
  std::string list = actions;
  bool noLinks = false;
  Action other = Action::kNone;
  uint64_t partial = kHalf;
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(',', i);
    if (j == std::string::npos) j = list.size();
    const std::string word = list.substr(i, j - i);
    if (word == "nolink")
      noLinks = true;
    else if (word == "kill")
      other = Action::kKill;
    else if (word == "full")
      other = Action::kDiskFull;
    else if (word == "eio")
      other = Action::kFlushError;
    else if (word == "pause")
      other = Action::kPause;
    else if (word == "partial")
      other = Action::kPartialWrite;
    else if (word.rfind("partial:", 0) == 0) {
      // "partial:K": K bytes of the write go through.
      const char* k = word.c_str() + 8;
      char* stop = nullptr;
      partial = std::strtoull(k, &stop, 10);
      if (stop == k || *stop != '\0') return;
      other = Action::kPartialWrite;
    } else
      return;
    i = j + 1;
  }
  Disarm();
  if (noLinks) Arm(other == Action::kNone ? n : 1, Action::kNoHardLinks);
  if (other != Action::kNone) Arm(n, other, partial);
}

void Observe(Observer o) { observer = o; }

namespace {

// The hook proper. For a write, `allowed` holds its byte count and becomes
// the bytes that go to disk before the returned error (all when none).
int Check(Op op, const char* path, const char* path2, size_t* allowed) {
  const uint64_t n = ++state.count;
  if (observer) observer(op, path, path2);
  if (state.at != 0 && n >= state.at) {
    switch (state.action) {
      case Action::kNone:
      case Action::kNoHardLinks:
        break;
      case Action::kKill:
        if (n == state.at) ::_exit(137);
        break;
      case Action::kPause:
        if (n == state.at) ::raise(SIGSTOP);
        break;
      case Action::kDiskFull:
        if (n != state.at) break;
        if (allowed) *allowed = 0;
        return ENOSPC;
      case Action::kPartialWrite:
        if (n != state.at) break;
        if (allowed && *allowed > 0) {
          const size_t most = *allowed - 1;
          const uint64_t k = state.partialBytes == kHalf ? *allowed / 2 : state.partialBytes;
          *allowed = size_t(std::min<uint64_t>(k, most));
        }
        return ENOSPC;
      case Action::kFlushError:
        if (op == Op::kFlush && !state.flushFailed) {
          state.flushFailed = true;
          return EIO;
        }
        break;
    }
  }
  if (state.noLinksFrom != 0 && op == Op::kLink && n >= state.noLinksFrom) return EPERM;
  return 0;
}

}  // namespace

int Point(Op op, const char* path, const char* path2) { return Check(op, path, path2, nullptr); }

WriteVerdict WritePoint(const char* path, size_t n) {
  size_t allowed = n;
  const int e = Check(Op::kWrite, path, nullptr, &allowed);
  return {e, allowed};
}

#endif

}  // namespace tav::fault
