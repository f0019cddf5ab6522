#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/key_decoder.h"
#include "platform/signals.h"

namespace tav {

namespace {

// Bracketed paste: while it is on, the terminal marks pasted text, so a
// paste is never taken for typed keys.
constexpr const char* kPasteOn = "\x1b[?2004h";
constexpr const char* kPasteOff = "\x1b[?2004l";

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

// A terminfo string capability of the terminal in use without its padding
// ("$<5>"), or "" when the terminal has none.
std::string Capability(const char* name) {
  const char* v = tigetstr(name);
  if (v == nullptr || v == reinterpret_cast<const char*>(-1)) return "";
  std::string out;
  for (const char* p = v; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

}  // namespace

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
  return "tav needs a terminal of at least " + std::to_string(Console::kCols) + "x" +
         std::to_string(kMinRows) + "; this one is " + std::to_string(cols) + "x" +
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
  // The cursor stays hidden until an editor shows it.
  explicit TerminalConsole(CursesTerminal& owner) : owner_(owner) { SetCursor(false); }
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
  void Wait(Clock& clock, int maxMs) override;

 private:
  void CheckTermination();
  // Ends the session as SIGINT would.
  [[noreturn]] void Interrupt();
  void Drain();
  // Keys typed while the too-small notice shows act on a screen nobody
  // sees: they are dropped, but Q and Ctrl-C end tav there.
  void Discard();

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
  // From now on a fatal signal gives the terminal back before the process
  // dies.
  void ArmSignalRestore();

  bool active() const { return active_; }
  bool TooSmall() const { return active_ && (LINES < term::kMinRows || COLS < Console::kCols); }
  int inputFd() const { return inFd_; }
  int colors() const { return colors_; }
  const std::array<wchar_t, 256>& glyphs() const { return glyphs_; }
  void Resized() { console_.Invalidate(); }

 private:
  // Writes a mode setting straight to the terminal, outside what curses
  // buffers.
  void WriteToTerminal(const char* text);

  SCREEN* screen_ = nullptr;
  bool active_ = false;
  int inFd_ = 0;
  int outFd_ = -1;
  FILE* out_ = nullptr;
  bool haveModesBefore_ = false;
  struct termios modesBefore_ {};  // the terminal's modes before the session
  std::string restoreEscapes_;     // what a fatal signal sends the terminal
  int colors_ = 0;
  std::array<wchar_t, 256> glyphs_{};  // what each CP437 byte shows
  TerminalConsole console_{*this};
  TerminalKeyboard keyboard_{*this};
};

CursesTerminal::CursesTerminal(FILE* out, FILE* in, const std::string& termType, int rows,
                               int cols) {
  inFd_ = fileno(in);
  out_ = out;
  outFd_ = fileno(out);
  haveModesBefore_ = tcgetattr(outFd_, &modesBefore_) == 0;
  // Keys are decoded from our own table; extended terminfo keys (Ctrl-End
  // of xterm and the like) then arrive as the sequences the table knows.
  use_extended_names(FALSE);
  screen_ = newterm(termType.empty() ? nullptr : termType.c_str(), out, in);
  if (!screen_) {
    const char* t = termType.empty() ? std::getenv("TERM") : termType.c_str();
    throw Failure(Fail::kTerminal, std::string("cannot use the terminal (TERM=") + (t ? t : "") + ")");
  }
  set_term(screen_);
  // A terminal that cannot place the cursor would show a single line of
  // glyphs while keys still act on the hidden record screen.
  if (Capability("cup").empty()) {
    const char* t = termType.empty() ? std::getenv("TERM") : termType.c_str();
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    throw Failure(Fail::kTerminal, std::string("cannot use the terminal (TERM=") + (t ? t : "") +
                                       "): it cannot move the cursor");
  }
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
  // On before the first key is read. Terminals that do not know the mode
  // ignore it.
  WriteToTerminal(kPasteOn);

  // What endwin would send, ready for a signal handler, which cannot call
  // curses: bracketed paste off, keypad off, attributes reset, cursor
  // visible, alternate screen left (or the cursor put on the last row where
  // there is none).
  restoreEscapes_ = std::string(kPasteOff) + Capability("rmkx") + Capability("sgr0") +
                    Capability("cnorm");
  const std::string leave = Capability("rmcup");
  if (!leave.empty()) {
    restoreEscapes_ += leave;
  } else if (const char* bottom = tiparm(Capability("cup").c_str(), LINES - 1, 0)) {
    restoreEscapes_ += std::string(bottom) + "\r\n";
  }
}

void CursesTerminal::WriteToTerminal(const char* text) {
  std::fflush(out_);
  const size_t n = std::strlen(text);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(outFd_, text + done, n - done);
    if (w > 0) done += size_t(w);
    else if (!(w < 0 && errno == EINTR)) break;  // a terminal that is gone needs no mode
  }
}

void CursesTerminal::ArmSignalRestore() {
  if (!active_ || !haveModesBefore_) return;
  sig::TerminalRestore r;
  r.fd = outFd_;
  r.termiosBefore = &modesBefore_;
  r.escapes = restoreEscapes_.c_str();
  sig::ArmTerminalRestore(r);
  // Curses gives the terminal back while the process is stopped and takes
  // it again when it goes on; the paste mode goes with it.
  sig::WrapSuspend(outFd_, kPasteOff, kPasteOn);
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
  WriteToTerminal(kPasteOff);  // after all that curses had to send
  sig::DisarmTerminalRestore();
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
  if (LINES < term::kMinRows || COLS < kCols) {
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
  // A terminal of 24 rows shows all but the last row; that row is drawn
  // after the resize that makes room for it (which redraws every cell).
  const int shownRows = std::min(LINES, kRows);
  for (int i = 0; i < shownRows * kCols; ++i) {
    if (shadowValid_ && cells_[i] == shadow_[i]) continue;
    DrawCell(i);
    shadow_[i] = cells_[i];
    changed = true;
  }
  shadowValid_ = true;

  int row = std::clamp(row_, 1, shownRows), col = std::clamp(col_, 1, kCols);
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
  // The session ends on its way out of the loop that waited, never here:
  // a changed record is written back before the terminal is restored.
  if (TerminationRequested()) throw Terminated(sig::TerminationSignal());
}

void TerminalKeyboard::Interrupt() {
  sig::RequestTermination(SIGINT);
  throw Terminated(SIGINT);
}

void TerminalKeyboard::Discard() {
  while (decoder_.HasKey()) {
    const std::string k = decoder_.Next();
    if (k == key::Ch(3) || k == "q" || k == "Q") Interrupt();
  }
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
  // itself; anything longer gets its wait once more from its last byte.
  if (decoder_.LoneEscPending() ||
      NowMs() - lastInputMs_ >= decoder_.PartialWaitMs(get_escdelay()))
    decoder_.Timeout();
}

std::string TerminalKeyboard::Poll() {
  CheckTermination();
  owner_.console().Flush();
  Drain();
  if (owner_.TooSmall()) {
    Discard();
    return "";
  }
  std::string k = decoder_.Next();
  // Raw mode keeps the terminal from turning Ctrl-C into SIGINT; it ends
  // the session all the same. Keys typed before it still count.
  if (k == key::Ch(3)) Interrupt();
  return k;
}

bool TerminalKeyboard::KeyPending() {
  CheckTermination();
  if (owner_.TooSmall()) {
    Drain();
    Discard();
    return false;
  }
  if (owner_.active()) {
    struct pollfd p {};
    p.fd = owner_.inputFd();
    p.events = POLLIN;
    // Read what came, so that a paste can be told from a key.
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) Drain();
  }
  // Only work loops ask, and no field editor is open there to take a paste:
  // it counts for nothing, and neither does one still coming in.
  decoder_.DropPastes();
  return decoder_.HasKey() || (decoder_.Partial() && !decoder_.InPaste());
}

void TerminalKeyboard::Wait(Clock&, int maxMs) {
  CheckTermination();
  if (!owner_.active()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  // What the operator sees is up to date before the program sleeps (a
  // resize read by the last poll redraws here).
  owner_.console().Flush();
  if (decoder_.HasKey()) return;
  int timeout = maxMs < 0 ? -1 : maxMs;
  if (decoder_.Partial()) {
    // Input cut short ends when its wait has run out.
    const int left = int(std::max<int64_t>(
        0, decoder_.PartialWaitMs(get_escdelay()) - (NowMs() - lastInputMs_)));
    timeout = timeout < 0 ? left : std::min(timeout, left);
  }
  struct pollfd fds[2] = {};
  nfds_t n = 0;
  fds[n].fd = owner_.inputFd();
  fds[n++].events = POLLIN;
  if (sig::WakeFd() >= 0) {
    fds[n].fd = sig::WakeFd();
    fds[n++].events = POLLIN;
  }
  // Blocks until input, a signal (its handler writes to the wake-up pipe,
  // so one that came just before the call is not lost) or the limit.
  const int ready = ::poll(fds, n, timeout);
  if (ready > 0 && n > 1 && fds[1].revents) sig::DrainWake();
  // A terminal that hung up has no keys to come: without this the wait
  // would return at once for ever.
  if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) sig::RequestTermination(SIGHUP);
  CheckTermination();
}

}  // namespace

bool Terminal::Available() { return isatty(0) && isatty(1); }

std::unique_ptr<Terminal> Terminal::Open() {
  if (!Available()) throw Failure(Fail::kTerminal, "standard input and output must be a terminal");
  // Before curses starts, so that it leaves these signals to us.
  sig::InstallTerminationHandlers();
  // Only the character type: numbers keep their plain C formatting.
  std::setlocale(LC_CTYPE, "");
  auto t = std::make_unique<CursesTerminal>(stdout, stdin, "", 0, 0);
  sig::WakeOnResize();
  t->ArmSignalRestore();
  return t;
}

std::unique_ptr<Terminal> Terminal::OpenOn(FILE* out, FILE* in, const std::string& termType,
                                           int rows, int cols) {
  return std::make_unique<CursesTerminal>(out, in, termType, rows, cols);
}

}  // namespace tav
