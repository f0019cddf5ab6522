#pragma once
// The unattended purge (/p): the purge engine with the batch console as its
// display: a heading, a scrolling window of the last 12 purged users (on a
// terminal, redrawn at most 20 times a second, the last screen as a redraw
// per user leaves it; into a pipe or a file every line once, in order), the
// phase lines and the report.
#include "browser/app.h"

namespace tav {

// Runs the purge and returns the exit code: 0 when it ran or refused (user
// file missing, a node on line, another tav busy, the user file changed),
// 1 after a log failure (its error text shown) or a termination signal. A
// file failure (Failure) is thrown on to main's handler. A run stopped
// before its replace shows " Purge stopped, nobody was purged." after its
// reason.
int RunPurgeBatch(App& app);

}  // namespace tav
