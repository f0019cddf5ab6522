#pragma once
// The program's lines on the plain console: start-up refusals, the banner,
// the usage text and the global handler's line. Shared by the start-up, the
// description mode and the batch runs.
#include <string_view>

#include "platform/batch_console.h"

namespace tav {

// Console colours of the plain console (DOS attribute numbers).
constexpr int kBannerFg = 10, kRuleFg = 13, kListFg = 14, kPlainFg = 7, kFailureFg = 12;
constexpr int kDescriptionErrorFg = 14;  // yellow

// A message: an empty line, then `text` (CP437, its line ends included) in
// `fg`; the colour is plain again when the output is flushed.
void Announce(BatchConsole& out, int fg, std::string_view text);

// A start-up message (see Announce) in the plain colour; the process ends
// with `code` (ExitProgram).
[[noreturn]] void Refuse(BatchConsole& out, std::string_view text, int code);

// The banner and the usage text (the batch operations print the banner too).
void ShowBanner(BatchConsole& out);
void ShowUsageText(BatchConsole& out);

// "tav 1.01": the answer to --version.
void ShowVersion(BatchConsole& out);

// The global handler's line for a failure code: "  Exiting with errorlevel
// 1, error code = P053." followed by soundChar, in lightRed.
void PrintFailureLine(BatchConsole& out, int code, char soundChar);

}  // namespace tav
