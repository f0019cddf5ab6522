#pragma once
// The purge preview (/p with -n or --dry-run): what a purge would do now,
// printed and nothing done. It reads what the purge reads and decides each
// record with the purge's own decision, then prints the batch purge's
// heading, one line per user it would purge (every line once, in order,
// on a terminal too), the last-read files and tag files it would change
// and the totals per access class. It creates, changes and logs nothing,
// never repairs, and takes the whole-file lock only shared.
#include <functional>
#include <string>

#include "browser/app.h"

namespace tav {

// Runs the preview of the started App's user file. A purge that would
// refuse now (a node on line, another tav busy) has its refusal said
// first; the file is then listed as it stands. What an interrupted run left
// is said through `note` (one line each, without "tav: "). Returns the exit
// code: 0, or 1 when a termination signal stopped it. File failures are
// thrown, for main's handler.
int RunPurgePreview(App& app, const std::function<void(const std::string&)>& note);

}  // namespace tav
