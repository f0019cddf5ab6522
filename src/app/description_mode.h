#pragma once
// Description mode (/a): the batch run a BBS starts after a call, giving the
// node's last caller the description read from a text file.
#include "browser/app.h"
#include "startup/command_line.h"

namespace tav {

// Reads the description source, stores the text for record 0 of the node's
// last-caller file and writes that record back. Returns the exit code: 0
// when stored, 1 when the last-caller file is missing (no message) or the
// description could not be stored (after saying why).
int RunDescriptionMode(App& app, const CommandLine& cl);

}  // namespace tav
