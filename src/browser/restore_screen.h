#pragma once
// Restore mode: the browser looks at the purged-users file (base + ".PRG")
// instead of the user file. Space tags a record (Status 4) or untags it
// (Status 1), written at once, so tags outlive the session (a file another
// run rewrote meanwhile is followed first: its stride, its records, its
// tags; a user no longer in it gets no tag); Esc ends the
// mode and, after a question, moves the tagged records back to the end of
// the user file with Status 0 and fresh last-read slots
// (maint::MoveTaggedUsers), keeping the others in the purged-users file.
#include "browser/app.h"
#include "browser/command_result.h"

namespace tav {

// File > Restore a User and Ctrl-R. Asks "  Restore User(s)?  "; any answer
// but Y repaints under the box and is declined. Otherwise writes
// a changed record back and looks at the purged-users file: when it is
// missing, empty or shorter than one record, base + ".PRG file not found!"
// is shown; when its first record declares an unusable record length, "Bad
// record length " + length + " in purged users file " + its name. In both
// cases restore mode is not entered. Else the position in the user file is remembered, any
// sort is switched off, userPath names the purged-users file, the tags
// already in it are counted, and record 0 is shown with the restore banner
// and the greyed legend. Ran whenever the question was answered Y.
CommandResult EnterRestoreMode(App& app);

// Esc in restore mode. With records tagged, asks " Move Tagged Users?  ";
// on Y the move runs. A refusal (a node on line, another tav busy with the
// files, the user file's last record still being written ...) is shown in
// a message box, moves nothing and keeps the tags. Whatever the answer,
// restore mode ends: userPath names the user file again, its records are
// counted, the remembered position (clamped to the file) is read and the
// record screen with its legend is drawn anew. Always ran.
CommandResult EndRestoreMode(App& app);

}  // namespace tav
