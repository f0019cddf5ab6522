#pragma once
// The unattended maintenance runs of the command line: the purge (/p) and
// the sort with its sorted save (/s). Each runs on the started App (the
// records counted, the settings loaded) and returns the process's exit code.
#include "browser/app.h"

namespace tav {

// /p: the unattended purge.
int RunBatchPurge(App& app);

// /s: the unattended sort by app.store.sortPrimary (and sortSecondary), then
// the sorted save.
int RunBatchSort(App& app);

}  // namespace tav
