#pragma once
// Key values: "" (no key), one character (codes 1-255), or "\0" + scan code
// for an extended key.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tav {

class Clock;

namespace key {
inline std::string Ext(int scan) { return std::string(1, '\0') + char(scan); }
inline std::string Ch(int code) { return std::string(1, char(code)); }
// Scan codes of the extended keys the program reacts to.
enum Scan : int {
  kShiftTab = 15,
  kF1 = 59,
  kHome = 71,
  kUp = 72,
  kPgUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPgDn = 81,
  kIns = 82,
  kDel = 83,
  kCtrlEnd = 117,
  kAlt1 = 120,  // .. kAlt1 + 7 = Alt-8
};
inline bool IsExt(std::string_view k) { return k.size() == 2 && k[0] == '\0'; }
inline int ScanOf(std::string_view k) { return IsExt(k) ? uint8_t(k[1]) : -1; }
// Alt+letter scan code for 'A'..'Z', 0 when there is none.
int AltScanFor(char letter);
}  // namespace key

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Non-blocking: the next key value, or "" when none is waiting.
  virtual std::string Poll() = 0;
  // Non-consuming, non-sleeping check that a key is waiting.
  virtual bool KeyPending() = 0;
  // Waits until a key may be there, for at most maxMs (below 0: no limit);
  // may return early. The terminal blocks until input, a signal or the
  // limit. Here: lets `clock` run one millisecond, so a loop on Poll and
  // Wait with a test clock sees time pass.
  virtual void Wait(Clock& clock, int maxMs);
};

// Test keyboard: plays a script of key values. A script that has run dry for
// about a million polls throws, so a test that waits for a key it was never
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

}  // namespace tav
