#pragma once
// Turns what a terminal sends into the program's key values (keyboard.h):
// curses function-key codes and raw bytes, including the escape sequences
// curses did not recognise for the TERM in use (tmux and screen send Home,
// End and F1 in several ways). One table holds every input form; the
// decoder needs no terminal, so it can be fed from tests.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tav {

class KeyDecoder {
 public:
  // Input units: 0-255 is one byte as read from the terminal; values from
  // 256 up are curses key codes (KEY_HOME ...).
  static constexpr int kFirstCursesCode = 256;

  // Feeds one input unit. Completed keys queue up for Next().
  void Feed(int unit);
  void FeedBytes(std::string_view bytes) {
    for (char c : bytes) Feed(uint8_t(c));
  }
  // No further input came within the escape delay: a pending escape
  // sequence ends here (a lone ESC becomes the Esc key, ESC + letter Alt).
  void Timeout();

  // The next decoded key value, or "" when none is complete.
  std::string Next();
  bool HasKey() const { return !keys_.empty(); }
  // True while an escape sequence or a UTF-8 character is incomplete.
  bool Partial() const { return !esc_.empty() || utf8Need_ > 0; }
  // True when the partial input is exactly one ESC (curses has already
  // waited the escape delay before handing it over).
  bool LoneEscPending() const { return esc_ == "\x1b"; }

  // The curses code of a key by its curses name ("KEY_HOME", "KEY_F1",
  // "KEY_BTAB" ...), or -1 when the table has no such key. For tests.
  static int CursesCode(std::string_view name);

 private:
  void Emit(std::string value) { keys_.push_back(std::move(value)); }
  void FeedByte(uint8_t b);
  void FeedEscape(uint8_t b);
  void FeedUtf8(uint8_t b);
  void EndEscape();  // resolves esc_ as far as it got

  std::deque<std::string> keys_;
  std::string esc_;        // an escape sequence in progress, ESC included
  char32_t utf8Cp_ = 0;    // a UTF-8 character in progress
  int utf8Need_ = 0;       // continuation bytes still expected
};

}  // namespace tav
