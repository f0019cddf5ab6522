#include "platform/batch_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace tav {
namespace {

void Put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

}  // namespace

StdoutConsole::StdoutConsole() {
  tty_ = ::isatty(STDOUT_FILENO) == 1;
  const char* noColor = std::getenv("NO_COLOR");
  color_ = tty_ && !(noColor && *noColor);
}

StdoutConsole::~StdoutConsole() {
  if (colored_) Put("\x1b[0m");
  std::fflush(stdout);
}

void StdoutConsole::SetFg(int fg) {
  if (!color_ || fg < 0 || fg > 15 || fg == fg_) return;
  fg_ = fg;
  colored_ = true;
  const int ansi = term::AnsiColor(fg);
  Put("\x1b[" + std::to_string((ansi >= 8 ? 90 : 30) + (ansi & 7)) + "m");
}

void StdoutConsole::Write(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  size_t run = 0;  // start of the pending run of ordinary characters
  for (size_t i = 0; i <= cp437.size(); ++i) {
    const bool end = i == cp437.size();
    if (!end && cp437[i] != '\n' && cp437[i] != '\a') continue;
    out += cp437::ToUtf8(cp437.substr(run, i - run));
    if (!end) out += cp437[i];  // line end and bell go out as themselves
    run = i + 1;
  }
  Put(out);
}

void StdoutConsole::MoveTo(int row, int col) {
  if (!tty_) return;
  Put("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

void StdoutConsole::ClearScreen() {
  if (tty_) Put("\x1b[2J\x1b[H");
}

void StdoutConsole::Flush() { std::fflush(stdout); }

}  // namespace tav
