#pragma once
// The test doubles of the devices: a keyboard that plays a script, a clock
// that moves only when the program sleeps, and a batch console that keeps
// what was written. Production code knows none of them.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace tav {

// Thrown by the scripted keyboards when they have run dry. Deliberately not
// a std::exception, so no handler of the program can mistake it for one of
// its own failures: it always reaches the test.
struct ScriptExhausted {
  const char* what() const { return "scripted keyboard ran dry: the screen waited for a key"; }
};

// Plays a script of key values. A script that has run dry for about a million
// polls throws ScriptExhausted, so a test that waits for a key it was never
// given fails instead of hanging; on a clock that jumps to deadlines
// (FakeClock::jumpsToDeadlines) a wait with no limit throws it at once.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  // Appends keys. Each element is one key value.
  void Push(std::string_view keyValue) { keys_.emplace_back(keyValue); }
  // Appends every character of text as an ordinary key.
  void Type(std::string_view text) {
    for (char c : text) keys_.emplace_back(1, c);
  }
  void PushExt(int scan) { keys_.push_back(key::Ext(scan)); }
  std::string Poll() override;
  bool KeyPending() override { return !keys_.empty(); }
  // Lets the fake clock run as a wait for a key would: the keys are there
  // at once, so only the wait's own limit ends it.
  void Wait(Clock& clock, int maxMs) override;
  size_t Remaining() const { return keys_.size(); }
  long dryPollLimit = 1'000'000;

 private:
  std::deque<std::string> keys_;
  long dryPolls_ = 0;
};

// Time moves only when the program sleeps, 1 ms per ms slept, or waits for
// a key (Keyboard::Wait of the test keyboards).
class FakeClock : public Clock {
 public:
  LocalTime now;  // the wall clock shown; does not advance
  int64_t ms = 0;
  LocalTime Now() override { return now; }
  int64_t MonotonicMs() override { return ms; }
  void SleepMs(int d) override { ms += d; }

  // How a wait for a key lets time pass. Off (stepping): 1 ms per wait, so
  // a 3-second box takes 3,000 polls and a script that has run dry ends the
  // test only after its keyboard's dry-poll limit (a test may lower that
  // limit to stop inside a timed wait). On (jumping): straight to the next
  // deadline, the earliest time any waiting code would act at: the wait's
  // own limit or the time the next scripted key is due, whichever comes
  // first; a wait that neither ends would last for ever, and the keyboard
  // throws ScriptExhausted at once. The screen sees the same keys at the
  // same clock times either way.
  bool jumpsToDeadlines = false;

  // Lets a wait for a key of at most maxMs (below 0: no limit) pass, the
  // next key due at `keyDueMs` (nullopt: none will come). False when
  // jumping and nothing would ever end the wait: the script has run dry.
  bool PassKeyWait(int maxMs, std::optional<int64_t> keyDueMs);
};

// What the test keyboards' Wait does with `clock`: PassKeyWait when it is a
// FakeClock, else 1 ms of sleep; throws ScriptExhausted when the wait would
// never end.
void PassKeyWait(Clock& clock, int maxMs, std::optional<int64_t> keyDueMs);

// Collects the text (CP437) and the colour of each character.
class MemoryBatchConsole : public BatchConsole {
 public:
  void SetFg(int fg) override { fg_ = fg; }
  void Write(std::string_view cp437) override {
    text += cp437;
    colors.append(cp437.size(), char(fg_));
  }
  std::string text;
  std::string colors;  // one byte per byte of text: its foreground

 private:
  int fg_ = 7;
};

}  // namespace tav
