/*
 * Backs Progress's default termination check with the platform's.
 */
#include "maintenance/progress.h"

#include "platform/terminal.h"

namespace tav::maint {

// Purge asks before each record, so keep this cheap.
bool Progress::TerminationPending() const { return TerminationRequested(); }

}  // namespace tav::maint
