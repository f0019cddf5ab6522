#pragma once
// The interactive purge ("Pack User File", Ctrl-P, "|"): the confirmation,
// the refusals, the status boxes with their spinners around the purge
// engine, and the report.
#include "browser/app.h"
#include "browser/command_result.h"

namespace tav {

// Asks "   Pack User File? " and, on Y, purges the user file. Declined when
// the operator declined (what the box covered is repainted), else ran: the
// purge ran or refused with a message box, and the caller repaints the
// record screen for the current record. After a purge that removed records
// any sort is off and the current record is counted, clamped and read again.
// A maintenance log that cannot be written throws maint::LogFailure, which
// ends the session (every file is as before when it happened before the
// user file was replaced); other file errors throw Failure.
CommandResult PackUserFile(App& app);

}  // namespace tav
