#pragma once
// The purge settings screen: per access class, whether the purge applies to
// its users (Prg) and with which thresholds (#Days without a call, <Call
// calls at least). A box hanging from the menu bar under the Global
// pull-down.
#include "browser/app.h"
#include "browser/command_result.h"

namespace tav {

// Runs until Esc. Values are written into app.cfg as they are edited and
// stay there whatever happens next; configModified is set when leaving a
// class row whose values differ from when the row was entered. On closing the
// covered record screen is repainted and, when the settings are changed, the
// " Save Configuration? " prompt saves them on Y. Always ran.
CommandResult PurgeSettings(App& app);

}  // namespace tav
