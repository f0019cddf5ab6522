#include "platform/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/key_decoder.h"

namespace tav {

namespace {

// The one global of the program: set by the SIGTERM/SIGHUP handler, read by
// the keyboard, which restores the terminal and ends the run.
volatile std::sig_atomic_t terminationSignal = 0;

extern "C" void OnTerminationSignal(int sig) { terminationSignal = sig; }

void InstallTerminationHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What a glyph becomes where the locale cannot show it (a terminal that is
// not UTF-8): box lines and blocks keep their shape roughly.
wchar_t AsciiFallback(char32_t g) {
  if (g >= 0x2500 && g <= 0x257f) {
    if (g == 0x2500 || g == 0x2550) return L'-';
    if (g == 0x2502 || g == 0x2551) return L'|';
    return L'+';
  }
  if (g >= 0x2580 && g <= 0x259f) return L'#';
  return L'?';
}

}  // namespace

bool TerminationRequested() { return terminationSignal != 0; }

namespace term {

char32_t Glyph(uint8_t b) {
  char32_t g = cp437::ToUnicode(b);
  // A blank for NUL, and never a control character whatever the table says.
  if (g < 0x20 || (g >= 0x7f && g < 0xa0)) return U' ';
  return g;
}

int AnsiColor(int dos) {
  dos &= 15;
  return (dos & 0b1010) | ((dos & 1) << 2) | ((dos & 4) >> 2);
}

Look LookOf(int fg, int bg, int colors) {
  fg &= 15;
  bg &= 7;
  Look l;
  int index;
  if (colors >= 16) {
    l.fg = AnsiColor(fg);
    l.bg = AnsiColor(bg);
    index = bg * 16 + fg;
  } else if (colors >= 8) {
    l.fg = AnsiColor(fg & 7);
    l.bg = AnsiColor(bg);
    l.bold = fg >= 8;
    index = bg * 8 + (fg & 7);
  } else {
    // No colours: light on dark as it comes, dark on light reversed.
    l.bold = fg >= 8;
    l.reverse = bg != 0;
    return l;
  }
  // Pair 0 is the terminal's default, set to white on black; the pair that
  // would have been number 0 (black on black) takes white's place.
  const int white = 7;
  l.pair = index == white ? 0 : index == 0 ? white : index;
  return l;
}

std::string TooSmallNotice(int rows, int cols) {
  return "tav needs a terminal of at least 80x25; this one is " + std::to_string(cols) + "x" +
         std::to_string(rows) + ". Please enlarge it.";
}

std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width < 1) return lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    while (int(word.size()) > width) {  // a word wider than the terminal
      if (!line.empty()) lines.push_back(std::move(line)), line.clear();
      lines.push_back(word.substr(0, size_t(width)));
      word.erase(0, size_t(width));
    }
    if (word.empty()) continue;
    if (!line.empty() && int(line.size() + 1 + word.size()) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace term

namespace {

class CursesTerminal;

// The console whose cells reach the terminal. Only cells that changed since
// the last draw are handed to curses, which in turn sends the terminal only
// what differs from what it shows.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(CursesTerminal& owner) : owner_(owner) {}
  void Flush() override;
  void Bell() override {
    Console::Bell();
    bellPending_ = true;
  }
  void Invalidate() {
    shadowValid_ = false;
    tooSmallShown_ = false;  // a new size may need the notice drawn anew
  }

 private:
  void DrawCell(int index);

  CursesTerminal& owner_;
  std::array<Cell, kRows * kCols> shadow_{};
  bool shadowValid_ = false;
  bool bellPending_ = false;
  bool tooSmallShown_ = false;
  int lastRow_ = -1, lastCol_ = -1, lastCursor_ = -1;
};

class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(CursesTerminal& owner) : owner_(owner) {}
  std::string Poll() override;
  bool KeyPending() override;

 private:
  void CheckTermination();
  void Drain();

  CursesTerminal& owner_;
  KeyDecoder decoder_;
  int64_t lastInputMs_ = 0;
};

class CursesTerminal : public Terminal {
 public:
  CursesTerminal(FILE* out, FILE* in, const std::string& termType, int rows, int cols);
  ~CursesTerminal() override;
  Console& console() override { return console_; }
  Keyboard& keyboard() override { return keyboard_; }
  void Restore() override;
  void RedrawAll() override { console_.Invalidate(); }

  bool active() const { return active_; }
  int inputFd() const { return inFd_; }
  int colors() const { return colors_; }
  const std::array<wchar_t, 256>& glyphs() const { return glyphs_; }
  void Resized() { console_.Invalidate(); }

 private:
  SCREEN* screen_ = nullptr;
  bool active_ = false;
  int inFd_ = 0;
  int colors_ = 0;
  std::array<wchar_t, 256> glyphs_{};  // what each CP437 byte shows
  TerminalConsole console_{*this};
  TerminalKeyboard keyboard_{*this};
};

CursesTerminal::CursesTerminal(FILE* out, FILE* in, const std::string& termType, int rows,
                               int cols) {
  inFd_ = fileno(in);
  // Keys are decoded from our own table; extended terminfo keys (Ctrl-End
  // of xterm and the like) then arrive as the sequences the table knows.
  use_extended_names(FALSE);
  screen_ = newterm(termType.empty() ? nullptr : termType.c_str(), out, in);
  if (!screen_) {
    const char* t = termType.empty() ? std::getenv("TERM") : termType.c_str();
    throw Failure(Fail::kTerminal, std::string("cannot use the terminal (TERM=") + (t ? t : "") + ")");
  }
  set_term(screen_);
  active_ = true;
  if (rows > 0 && cols > 0) resize_term(rows, cols);
  raw();  // Ctrl-S, Ctrl-P, Ctrl-R and Ctrl-C reach the program as keys
  noecho();
  nonl();  // Enter arrives as 13
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  typeahead(-1);  // a draw always completes, even while keys are waiting
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  curs_set(0);

  if (has_colors() && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8)
      colors_ = 16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8)
      colors_ = 8;
    for (int bg = 0; bg < 8 && colors_; ++bg)
      for (int fg = 0; fg < 16; ++fg) {
        term::Look l = term::LookOf(fg, bg, colors_);
        if (l.pair) init_pair(short(l.pair), short(l.fg), short(l.bg));
      }
  }

  for (int b = 0; b < 256; ++b) {
    char32_t g = term::Glyph(uint8_t(b));
    wchar_t w = wchar_t(g);
    if (g >= 0x80 && wcwidth(w) != 1) w = AsciiFallback(g);
    glyphs_[b] = w;
  }
  erase();
}

CursesTerminal::~CursesTerminal() {
  Restore();
  if (screen_) delscreen(screen_);
}

void CursesTerminal::Restore() {
  if (!active_) return;
  console_.Flush();
  active_ = false;
  curs_set(1);
  endwin();
}

void TerminalConsole::DrawCell(int i) {
  const Cell& c = cells_[i];
  term::Look l = term::LookOf(c.fg, c.bg, owner_.colors());
  wchar_t w[2] = {owner_.glyphs()[c.ch], 0};
  attr_t attr = (l.bold ? A_BOLD : A_NORMAL) | (l.reverse ? A_REVERSE : A_NORMAL);
  cchar_t cc;
  setcchar(&cc, w, attr, short(l.pair), nullptr);
  // The last cell of the screen too: scrolling is off, so curses keeps the
  // cursor in place instead of moving the page up.
  mvadd_wch(i / kCols, i % kCols, &cc);
}

void TerminalConsole::Flush() {
  if (!owner_.active()) return;
  if (LINES < kRows || COLS < kCols) {
    // The one place that handles a terminal too small for the screen.
    if (!tooSmallShown_) {
      erase();
      const std::vector<std::string> lines =
          term::WrapWords(term::TooSmallNotice(LINES, COLS), COLS);
      for (int r = 0; r < LINES && r < int(lines.size()); ++r)
        mvaddnstr(r, 0, lines[size_t(r)].c_str(), COLS);
      curs_set(0);
      lastCursor_ = 0;
      refresh();
      tooSmallShown_ = true;
    }
    shadowValid_ = false;
    bellPending_ = false;
    return;
  }
  bool changed = false;
  if (!shadowValid_) {
    // After a resize or at the start: clear the whole terminal and draw
    // every cell again.
    erase();
    clearok(curscr, TRUE);
    tooSmallShown_ = false;
    changed = true;
  }
  for (int i = 0; i < kRows * kCols; ++i) {
    if (shadowValid_ && cells_[i] == shadow_[i]) continue;
    DrawCell(i);
    shadow_[i] = cells_[i];
    changed = true;
  }
  shadowValid_ = true;

  int row = std::clamp(row_, 1, kRows), col = std::clamp(col_, 1, kCols);
  int cursor = !cursorVisible_ ? 0 : cursorStart_ <= 7 ? 2 : 1;
  if (changed || row != lastRow_ || col != lastCol_ || cursor != lastCursor_) {
    move(row - 1, col - 1);
    if (cursor != lastCursor_ && curs_set(cursor) == ERR && cursor == 2) curs_set(1);
    lastRow_ = row;
    lastCol_ = col;
    lastCursor_ = cursor;
    refresh();
  }
  if (bellPending_) {
    beep();
    bellPending_ = false;
  }
}

void TerminalKeyboard::CheckTermination() {
  if (!TerminationRequested()) return;
  owner_.Restore();
  throw ExitProgram{1};
}

void TerminalKeyboard::Drain() {
  if (!owner_.active()) return;
  for (int n = 0; n < 4096; ++n) {
    int c = getch();
    if (c == ERR) break;
    if (c == KEY_RESIZE) {
      owner_.Resized();
      continue;
    }
    decoder_.Feed(c);
    lastInputMs_ = NowMs();
  }
  if (!decoder_.Partial()) return;
  // curses hands over a lone ESC only after waiting the escape delay
  // itself; anything longer gets that delay once more from its last byte.
  if (decoder_.LoneEscPending() || NowMs() - lastInputMs_ >= get_escdelay()) decoder_.Timeout();
}

std::string TerminalKeyboard::Poll() {
  CheckTermination();
  owner_.console().Flush();
  Drain();
  return decoder_.Next();
}

bool TerminalKeyboard::KeyPending() {
  CheckTermination();
  if (decoder_.HasKey() || decoder_.Partial()) return true;
  if (!owner_.active()) return false;
  struct pollfd p {};
  p.fd = owner_.inputFd();
  p.events = POLLIN;
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace

bool Terminal::Available() { return isatty(0) && isatty(1); }

std::unique_ptr<Terminal> Terminal::Open() {
  if (!Available()) throw Failure(Fail::kTerminal, "standard input and output must be a terminal");
  // Before curses starts, so that it leaves these signals to us.
  InstallTerminationHandlers();
  // Only the character type: numbers keep their plain C formatting.
  std::setlocale(LC_CTYPE, "");
  return OpenOn(stdout, stdin, "", 0, 0);
}

std::unique_ptr<Terminal> Terminal::OpenOn(FILE* out, FILE* in, const std::string& termType,
                                           int rows, int cols) {
  return std::make_unique<CursesTerminal>(out, in, termType, rows, cols);
}

}  // namespace tav
