#pragma once
// Description mode (/a): the batch run a BBS starts after a call, giving the
// node's last caller the description read from a text file.
#include "browser/app.h"
#include "startup/command_line.h"

namespace tav {

// How long the append waits for a whole-file operation that holds the lock.
constexpr int kDescriptionLockWaitMs = 30000;

// Reads the description source, stores the text for record 0 of the node's
// last-caller file and writes that record back. The append holds the
// whole-file lock, waiting up to `lockWaitMs` for it. Returns the exit code:
// 0 when stored, 1 when the last-caller file is missing (no message), the
// lock stayed busy or the description could not be stored (after saying
// why).
int RunDescriptionMode(App& app, const CommandLine& cl, int lockWaitMs = kDescriptionLockWaitMs);

}  // namespace tav
