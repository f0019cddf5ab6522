#pragma once
// The record screen's command loop: navigation, Goto, the status commands,
// append, the Alt-key toggles and the dispatch of every record-screen command.
#include <cstdint>
#include <string>

#include "screen/app.h"

namespace tav {

// Reads keys and acts on them for ever; the process ends through Quit
// (ExitProgram). In tests it ends when the scripted keyboard runs dry.
void CommandLoop(App& app);

// Handles one key value exactly as the loop does (exposed so that other
// screens and tests can feed a single key). An empty key does nothing. A
// write-back refused because the user file shrank (RecordNotSaved) is shown
// in a message box, and the last record the file still holds becomes current.
void HandleCommandKey(App& app, const std::string& key);

// The G command: asks for a record number and moves there when it is valid.
void GotoRecord(App& app);

// The common step of every move: writes the current record back when it was
// changed, follows the file's current record count (RefreshCount), makes
// record n current (clamped to 0 .. highestRecord), reads it and paints all
// values.
void MoveTo(App& app, int64_t n);

// The Ins command, screen side: asks " Append New Record?  ", appends the
// new record with its defaults and makes it current. Returns true when the
// user declined. The caller repaints the values.
bool AppendRecord(App& app);

// The status commands: change the record in memory, show the marker at
// (4, 70) and set recordModified. ToggleDeleted refuses sysop and permanent
// records with a message box. ToggleTag (restore mode) writes at once.
void ToggleDeleted(App& app);
void TogglePermanent(App& app);
void ToggleTag(App& app);

// The "=" command: flips the password display and repaints the password.
// Does not mark the configuration changed.
void ToggleShowPasswordOnRecordScreen(App& app);

}  // namespace tav
