#include "platform/batch_console.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace tav {
namespace {

void Put(std::FILE* to, const std::string& s) { std::fwrite(s.data(), 1, s.size(), to); }

// The UTF-8 form of every CP437 byte, made once: the batch runs write a line
// per record, and a conversion per character showed in their profiles.
struct Utf8Forms {
  char bytes[256][4] = {};
  uint8_t length[256];
  Utf8Forms() {
    for (int b = 0; b < 256; ++b) {
      const std::string u = cp437::ToUtf8(std::string(1, char(b)));
      length[b] = uint8_t(u.size());
      std::memcpy(bytes[b], u.data(), u.size());
    }
  }
};
const Utf8Forms& Forms() {
  static const Utf8Forms forms;
  return forms;
}

// Writes `cp437` as UTF-8. Unless `glyphs`, the leading line ends, the
// final one and a bell right before it go out as themselves; every other
// byte as its glyph. Converts in pieces through a buffer on the stack.
void PutConverted(std::FILE* to, std::string_view cp437, bool glyphs) {
  const Utf8Forms& forms = Forms();
  size_t lead = 0, tail = cp437.size();
  if (!glyphs) {
    while (lead < cp437.size() && cp437[lead] == '\n') ++lead;
    if (tail > lead && cp437[tail - 1] == '\n') {
      --tail;
      if (tail > lead && cp437[tail - 1] == '\a') --tail;
    }
  }
  char out[4096];
  size_t n = 0;
  for (size_t i = 0; i < cp437.size(); ++i) {
    const char c = cp437[i];
    if (n > sizeof out - 4) {
      std::fwrite(out, 1, n, to);
      n = 0;
    }
    if (i < lead || i >= tail) {
      out[n++] = c;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    std::memcpy(out + n, forms.bytes[b], 4);  // the form's length counts
    n += forms.length[b];
  }
  std::fwrite(out, 1, n, to);
}

}  // namespace

StdoutConsole::StdoutConsole(bool toStandardError)
    : stream_(toStandardError ? stderr : stdout) {
  tty_ = ::isatty(toStandardError ? STDERR_FILENO : STDOUT_FILENO) == 1;
  const char* noColor = std::getenv("NO_COLOR");
  color_ = tty_ && !(noColor && *noColor);
}

StdoutConsole::~StdoutConsole() {
  if (colored_) Put(stream_, "\x1b[0m");
  std::fflush(stream_);
}

void StdoutConsole::SetFg(int fg) {
  if (!color_ || fg < 0 || fg > 15 || fg == fg_) return;
  fg_ = fg;
  colored_ = true;
  const int ansi = term::AnsiColor(fg);
  Put(stream_, "\x1b[" + std::to_string((ansi >= 8 ? 90 : 30) + (ansi & 7)) + "m");
}

void StdoutConsole::Write(std::string_view cp437) { PutConverted(stream_, cp437, false); }

void StdoutConsole::WriteGlyphs(std::string_view cp437) { PutConverted(stream_, cp437, true); }

void StdoutConsole::MoveTo(int row, int col) {
  if (!tty_) return;
  Put(stream_, "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

void StdoutConsole::ClearScreen() {
  if (tty_) Put(stream_, "\x1b[2J\x1b[H");
}

void StdoutConsole::Flush() { std::fflush(stream_); }

}  // namespace tav
