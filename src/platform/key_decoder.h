#pragma once
// Turns what a terminal sends into the program's key values (keyboard.h):
// curses function-key codes and raw bytes, including the escape sequences
// curses did not recognise for the TERM in use (tmux and screen send Home,
// End and F1 in several ways). One table holds every input form; the
// decoder needs no terminal, so it can be fed from tests.
//
// Text the terminal brackets as a paste (ESC [200~ ... ESC [201~) becomes
// one paste value: inside it no byte is a key, an ESC and a letter are no
// Alt key, and control characters (Tab, CR, LF and ESC among them) are left
// out.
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
  // No further input came within PartialWaitMs(): what is pending ends here
  // (a lone ESC becomes the Esc key, ESC + letter Alt, half a UTF-8
  // character is dropped, a paste whose end never came ends as it stands).
  void Timeout();
  // How long partial input may wait, counted from its last byte, before
  // Timeout() ends it: the escape delay for an escape sequence; a second
  // for a UTF-8 character (its bytes may come in separate reads over a slow
  // link) and for a paste; -1 when nothing is partial.
  int PartialWaitMs(int escDelayMs) const;
  static constexpr int kSlowInputMs = 1000;
  // The most pasted characters one paste value holds; the rest is dropped
  // (no field holds more than a screen row).
  static constexpr size_t kMaxPaste = 4096;

  // The next decoded key value, or "" when none is complete.
  std::string Next();
  bool HasKey() const { return !keys_.empty(); }
  // True while an escape sequence, a UTF-8 character or a paste is
  // incomplete.
  bool Partial() const { return !esc_.empty() || utf8Need_ > 0 || inPaste_; }
  // True while a paste is coming in.
  bool InPaste() const { return inPaste_; }
  // True when the partial input is exactly one ESC outside a paste (curses
  // has already waited the escape delay before handing it over).
  bool LoneEscPending() const { return !inPaste_ && esc_ == "\x1b"; }
  // Takes the queued paste values out, leaving the keys in their order.
  void DropPastes();

  // The curses code of a key by its curses name ("KEY_HOME", "KEY_F1",
  // "KEY_BTAB" ...), or -1 when the table has no such key. For tests.
  static int CursesCode(std::string_view name);

 private:
  void Emit(std::string value) { keys_.push_back(std::move(value)); }
  void FeedByte(uint8_t b);
  void FeedEscape(uint8_t b);
  void FeedUtf8(uint8_t b);
  bool FeedUtf8OrEscape(uint8_t b);
  void FeedPasted(uint8_t b);
  void Typed(int cp437);  // a character: a key, or part of the paste
  void EndEscape();  // resolves esc_ as far as it got
  void EndPaste();

  std::deque<std::string> keys_;
  std::string esc_;        // an escape sequence in progress, ESC included
  char32_t utf8Cp_ = 0;    // a UTF-8 character in progress
  int utf8Need_ = 0;       // continuation bytes still expected
  bool inPaste_ = false;
  std::string pasted_;     // the paste so far (CP437)
};

}  // namespace tav
