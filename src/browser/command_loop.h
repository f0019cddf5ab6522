#pragma once
// The record screen's command loop (keys to commands through the command
// table) and the record-screen commands it starts: moves, Goto, help, the
// status commands, append and "=".
#include <cstdint>
#include <string>

#include "browser/app.h"
#include "browser/commands.h"

namespace tav {

// Reads keys and starts their commands (browser/commands.h) until Quit is
// chosen in the menu bar.
void CommandLoop(App& app);

// Handles one key value exactly as the loop does (exposed so that other
// screens and tests can feed a single key): the command of the key in the
// current mode through RunCommand, then the values its result asks to
// repaint. An empty key or one without a command does nothing (declined).
// An extended key (a move, an Alt key) whose write-back found the user
// elsewhere does no more than show that user (WriteBackFollowedUser).
// A write-back refused because the user file shrank (RecordNotSaved) is shown
// in a message box, and the last record the file still holds becomes current;
// one refused because its user is no longer in the file (or is in it twice)
// is shown likewise, followed by the file as it is now at the current
// position.
CommandResult HandleCommandKey(App& app, const std::string& key);

// The write-back before the session moves on (WriteIfModified). True when
// the user had to be looked for in the file as it is now (another run
// replaced it, or moved the user): the record screen then shows that user at
// the new position, and the caller does not move on.
bool WriteBackFollowedUser(App& app);

// F1: the help page, then the record screen from scratch. The legend is
// painted anew, so the restore-mode banner greys it again.
void HelpCommand(App& app);

// The G command: asks for a record number and moves there when it is valid.
void GotoRecord(App& app);

// The common step of every move: writes the current record back when it was
// changed, follows the file's current record count (RefreshCount), makes
// record n current (clamped to 0 .. highestRecord), reads it and paints all
// values. A write-back that found its user elsewhere stays on that user
// (WriteBackFollowedUser).
void MoveTo(App& app, int64_t n);
// Any position past the end: MoveTo clamps it to the last record the file
// holds at the moment of the move.
inline constexpr int64_t kPastLastRecord = INT64_MAX;

// The Ins command, screen side: asks " Append New Record?  ", appends the
// new record with its defaults and makes it current: declined when the
// answer is not Y, else ran. The caller repaints the values.
CommandResult AppendRecord(App& app);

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
