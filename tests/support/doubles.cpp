/*
 * Hands out one scripted key per poll; too many empty polls in a row throw.
 */
#include "support/doubles.h"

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

}  // namespace tav
