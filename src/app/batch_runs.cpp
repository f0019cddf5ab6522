/*
 * Hands each unattended run to its worker, reading the sort keys from the store first.
 */
#include "app/batch_runs.h"

#include "app/messages.h"
#include "app/purge_batch.h"
#include "app/sort_batch.h"

namespace tav {

int RunBatchPurge(App& app) { return RunPurgeBatch(app); }

int RunBatchSort(App& app) {
  return RunSortBatch(app, app.store.sortPrimary, app.store.sortSecondary);
}

}  // namespace tav
