#include "support/doubles.h"

#include <algorithm>
#include <cstdint>

namespace tav {

std::string ScriptedKeyboard::Poll() {
  if (keys_.empty()) {
    if (++dryPolls_ > dryPollLimit) throw ScriptExhausted();
    return {};
  }
  dryPolls_ = 0;
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void ScriptedKeyboard::Wait(Clock& clock, int maxMs) {
  PassKeyWait(clock, maxMs, keys_.empty() ? std::nullopt : std::optional<int64_t>(0));
}

bool FakeClock::PassKeyWait(int maxMs, std::optional<int64_t> keyDueMs) {
  if (!jumpsToDeadlines) {
    SleepMs(1);
    return true;
  }
  if (maxMs < 0 && !keyDueMs) return false;
  // At least a millisecond, as a step would: a loop that waits without a
  // limit of its own still sees time pass.
  int64_t at = maxMs < 0 ? INT64_MAX : ms + std::max(maxMs, 1);
  if (keyDueMs) at = std::min(at, std::max(*keyDueMs, ms + 1));
  SleepMs(int(at - ms));
  return true;
}

void PassKeyWait(Clock& clock, int maxMs, std::optional<int64_t> keyDueMs) {
  auto* fake = dynamic_cast<FakeClock*>(&clock);
  if (!fake) {
    clock.SleepMs(1);
    return;
  }
  if (!fake->PassKeyWait(maxMs, keyDueMs)) throw ScriptExhausted();
}

}  // namespace tav
