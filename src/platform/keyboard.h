#pragma once
// Key values: "" (no key), one character (codes 1-255), or "\0" + scan code
// for an extended key. A paste is not a key: it arrives as one value, two
// NULs and the pasted text, and only a field editor takes it.
#include <cstdint>
#include <string>
#include <string_view>

namespace tav {

class Clock;

namespace key {
inline std::string Ext(int scan) { return std::string(1, '\0') + char(scan); }
inline std::string Ch(int code) { return std::string(1, char(code)); }
// The Esc key; also the first byte of every escape sequence.
inline constexpr char kEsc = '\x1b';
inline bool IsEsc(std::string_view k) { return k.size() == 1 && k[0] == kEsc; }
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
// Pasted text (CP437, at least one character) as the keyboard hands it over.
inline std::string Paste(std::string_view text) { return std::string(2, '\0') + std::string(text); }
inline bool IsPaste(std::string_view k) { return k.size() > 2 && k[0] == '\0' && k[1] == '\0'; }
inline std::string_view PastedText(std::string_view k) {
  return IsPaste(k) ? k.substr(2) : std::string_view();
}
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

}  // namespace tav
