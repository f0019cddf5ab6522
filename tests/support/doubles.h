#pragma once
// The test doubles of the devices: a keyboard that plays a script, a clock
// that moves only when the program sleeps, and a batch console that keeps
// what was written. Production code knows none of them.
#include <cstdint>
#include <deque>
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
// given fails instead of hanging.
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
  size_t Remaining() const { return keys_.size(); }
  long dryPollLimit = 1'000'000;

 private:
  std::deque<std::string> keys_;
  long dryPolls_ = 0;
};

// Time moves only when the program sleeps, 1 ms per ms slept.
class FakeClock : public Clock {
 public:
  LocalTime now;  // the wall clock shown; does not advance
  int64_t ms = 0;
  LocalTime Now() override { return now; }
  int64_t MonotonicMs() override { return ms; }
  void SleepMs(int d) override { ms += d; }
};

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
