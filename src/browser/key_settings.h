#pragma once
// The global access and keys screen: the operator selects access classes and,
// for each of the 32 user keys, an action (set, clear or leave alone); Ctrl-P
// applies the actions to every user of the selected classes. A box over the
// record screen opened from the Global pull-down.
#include <functional>
#include <string>

#include "maintenance/progress.h"
#include "maintenance/results.h"
#include "browser/app.h"
#include "browser/command_result.h"

namespace tav {

// Applies the settings to the user file: every record of the file once, the
// keys of the users of the selected classes changed. Reports a refusal
// through the Progress as well as in the result.
using KeyProcessor = std::function<maint::GlobalKeysResult(App&, maint::Progress&)>;

// Runs until Esc. Selections and actions are changed in app.cfg at once and
// set configModified. Ctrl-P asks " Process *ALL* users? " and runs `process`
// (nothing to do: " No Access/Keys to Process! "); afterwards the current
// record is read again and the part of its key line beside the box shows the
// new keys. On closing the record screen and the menu bar are repainted and,
// when the settings are changed, " Save Configuration? " saves them on Y.
// Always ran.
CommandResult KeySettings(App& app, const KeyProcessor& process);

// The small boxes over the screen's help lines (rows 19-21, columns 26-57):
//  'K' " Process *ALL* users? ": waits for Y/Enter ("Y") or N/Esc ("N");
//  'D' "Processing users keys.": returns "" at once, the box stays;
//  'd' "Finished processing keys." and 'k' "No Access/Keys to Process!": wait
//      up to 3 seconds for a key and return "".
// After 'K', 'd' and 'k' the help lines are written back. Any other code
// does nothing.
std::string KeySettingsBox(App& app, char code);

}  // namespace tav
