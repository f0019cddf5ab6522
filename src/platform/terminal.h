#pragma once
// The real terminal: an ncursesw session that draws a Console's cells and
// decodes keys into key values. Only interactive runs open one.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace tav {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // True when standard input and output are both terminals.
  static bool Available();
  // Starts the session (raw mode, no echo, keypad, hidden cursor, colours,
  // bracketed paste). Throws Failure(Fail::kTerminal) when it cannot, also
  // for a terminal that cannot move the cursor. Installs the termination
  // handlers (the key wait then throws Terminated), wakes the key wait on a
  // resize, arms the restore that fatal signals perform, and gives the
  // terminal back while a suspension (SIGTSTP) stops the process.
  //
  // Ctrl-C ends the session as SIGINT does: the key wait throws Terminated.
  // So do Q and Ctrl-C while the terminal is too small to show the screen
  // (every other key is dropped then).
  static std::unique_ptr<Terminal> Open();
  // The same on given streams and terminal type (files or a pseudo-terminal
  // in tests and benchmarks); rows and cols above 0 fix the size instead of
  // asking the terminal. Installs no signal handlers and leaves the locale
  // alone.
  static std::unique_ptr<Terminal> OpenOn(FILE* out, FILE* in, const std::string& termType,
                                          int rows = 0, int cols = 0);
  virtual Console& console() = 0;
  virtual Keyboard& keyboard() = 0;
  // Ends the session and gives the terminal back as it was. Idempotent.
  virtual void Restore() = 0;
  // The next draw clears the terminal and sends every cell again, as after
  // a resize.
  virtual void RedrawAll() = 0;
};

// How the backend shows one cell; pure functions so they can be tested
// without a terminal.
namespace term {
// The code point drawn for a CP437 byte: never a control character.
char32_t Glyph(uint8_t cp437);
// ANSI colour number (0-15) of a DOS colour number (0-15): red and blue
// bits swap places.
int AnsiColor(int dos);
struct Look {
  int fg = 7, bg = 0;  // ANSI colours given to the colour pair
  bool bold = false;   // bright foreground shown as bold
  bool reverse = false;
  int pair = 0;        // the colour pair number
};
// The look of a cell with DOS colours fg (0-15) on bg (0-7) on a terminal
// with `colors` colours (0 = no colour support). Pair 0 is white on black.
Look LookOf(int fg, int bg, int colors);
// The screen is 80x25; a terminal of 24 rows shows all of it but the last
// row (only the help page writes there). Smaller ones get a notice.
constexpr int kMinRows = 24;
// The notice shown while the terminal is smaller than 80 x kMinRows.
std::string TooSmallNotice(int rows, int cols);
// Breaks text into lines of at most `width` columns at blanks; a word longer
// than the width is cut.
std::vector<std::string> WrapWords(const std::string& text, int width);
}  // namespace term

}  // namespace tav
