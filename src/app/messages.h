#pragma once
// The program's lines on the plain console: start-up refusals, the banner,
// the usage text and the global handler's line. Shared by the start-up, the
// description mode and the batch runs.
#include <string>
#include <string_view>

#include "platform/batch_console.h"
#include "platform/errors.h"

namespace tav {

// Console colours of the plain console (DOS attribute numbers); the plain
// one and those of the ends are in platform/errors.h.
constexpr int kBannerFg = 10, kRuleFg = 13, kListFg = 14;

// Ends one line of a message of several and starts the next. A plain line
// end inside a message shows as its glyph (it may come from a quoted path:
// see BatchConsole); this mark holds a NUL, which no path or host text does.
inline const std::string kNextLine("\0\n", 2);

// A message: an empty line, then `text` (CP437, ending with its line end
// and maybe a bell before it; kNextLine between its lines) in `fg`; the
// colour is plain again when the output is flushed.
void Announce(BatchConsole& out, int fg, std::string_view text);

// A start-up message (see Announce) in the plain colour; the process ends
// with `code` (a ProgramEnd with nothing more to write).
[[noreturn]] void Refuse(BatchConsole& out, std::string_view text, int code);

// Writes an end as main writes it (see ProgramEnd), standard error apart:
// `schemeTextFg` is the text colour of the scheme in force, `soundChar` the
// configured sound character.
void ShowEnd(BatchConsole& out, const ProgramEnd& end, int schemeTextFg, char soundChar);

// The banner and the usage text (the batch operations print the banner too).
void ShowBanner(BatchConsole& out);
void ShowUsageText(BatchConsole& out);

// "tav 1.01": the answer to --version.
void ShowVersion(BatchConsole& out);

}  // namespace tav
