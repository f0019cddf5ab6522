#pragma once
// The Configuration pull-down's dialogs and toggles. Each one repaints what
// its box covered when it closes; a dialog's result is always ran.
#include <string>

#include "browser/app.h"
#include "browser/command_result.h"

namespace tav {

// Colour scheme chooser (Mono, Color1, Color2). A new scheme repaints the
// whole screen and leaves the Configuration pull-down drawn again.
CommandResult ColorOptionsDialog(App& app);
// Date format chooser (DD/MM/YY, MM/DD/YY, YY/MM/DD).
CommandResult DateFormatDialog(App& app);
// The 32 key labels, edited in a two-column screen.
CommandResult KeyLabelsEditor(App& app);
// The maintenance log's file name.
CommandResult LogFileNameDialog(App& app);
// code "C": from the Configuration pull-down (repaints its item, marks the
// settings changed); any other code: the record screen's "=" command
// (repaints the password, does not mark the settings changed).
void ToggleShowPassword(App& app, const std::string& code);
// item 10 flips sort key 1's direction, item 11 sort key 2's.
void ToggleSortOrder(App& app, int item);
// Switches the sound setting on or off.
void ToggleSound(App& app);
// Save Settings: SaveConfig, then the " saved!" message box.
void SaveSettings(App& app);

}  // namespace tav
