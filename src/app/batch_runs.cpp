#include "app/batch_runs.h"

#include <string>
#include <string_view>

#include "app/messages.h"
#include "app/purge_batch.h"

namespace tav {

namespace {

// A batch operation that this build does not carry refuses rather than end
// as a success that did nothing.
int NotInThisBuild(BatchConsole& out, std::string_view what) {
  Announce(out, kPlainFg, "  " + std::string(what) + " is not in this build yet.\a\n");
  return 1;
}

}  // namespace

int RunBatchPurge(App& app) { return RunPurgeBatch(app); }

int RunBatchSort(App& app) { return NotInThisBuild(app.out, "The unattended sort (/s)"); }

}  // namespace tav
