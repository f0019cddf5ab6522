#pragma once
// The export (--export FORMAT): every record of the user file on standard
// output, one user per line, in UTF-8: CSV with a header row, or JSON Lines.
// It only reads: the whole-file lock is taken shared and nothing is
// repaired; what an interrupted run left is noted on standard error.
#include <functional>
#include <string_view>

#include "browser/app.h"

namespace tav {

// Where the export's bytes go: called with consecutive pieces of the output.
using ExportSink = std::function<void(std::string_view)>;

// Runs the export of the started App's user file (app.store.base and
// userPath, the host tables and settings the start-up loaded) in `format`,
// the word after --export: "csv" or "json" (the command line refuses any
// other). Passwords are written only with `withPasswords`. The output goes
// to standard output; notes and refusals to standard error. Returns the
// exit code: 0 when every record was written; 1 when another tav holds the
// whole-file lock (its busy text said, nothing written), standard output
// cannot be written, or a termination signal stopped it. File failures are
// thrown, for main's handler. Nothing is repaired: the start-up's repair
// must not run before it.
int RunExport(App& app, std::string_view format, bool withPasswords);

// The same into `out`, with `note` taking each line for standard error
// (without its "tav: "): for tests.
int RunExport(App& app, std::string_view format, bool withPasswords, const ExportSink& out,
              const std::function<void(const std::string&)>& note);

}  // namespace tav
