#pragma once
// The sorted save: the user file rewritten with its records in the order of
// a sort, the old file kept as the backup and the host's index deleted.
//
// Files, all formed from the user file's base (its path without ".BBS"):
//   .BBS user file   .U$$ the sorted file   .BAK the old user file
//   .S$$ the digests of a large file's save (below), removed before the end
//   .IDX host index (no longer matches the record order: deleted)
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/log.h"
#include "maintenance/progress.h"
#include "maintenance/results.h"
#include "platform/clock.h"
#include "userfile/user_store_state.h"

namespace tav::maint {

// The output window: several sequential passes over the user file each fill
// this much of the sorted file, so a large file is read in large blocks
// without holding it in memory. A file of more than three windows is saved
// in two passes instead: its records are first distributed, each with its
// place, to their windows' parts of the new file, and each part is then
// read back and its window written over the parts already read. The save
// holds 4 bytes a record then (the digests of the records as copied wait
// in a run file, .S$$, created exclusive, mode 0600, beside the real user
// file, until the old file must be compared after the replace; the order's
// inverse is made there in parts too when it is larger than the memory a
// save adds).
inline constexpr int64_t kSaveWindowBytes = int64_t(8) << 20;

struct SaveSortedRequest {
  std::string base;        // user file path without ".BBS" (host path)
  std::string systemPath;  // host system directory (ACTIVE*.BBS), with its separator
  // Record numbers in the order they are written; record 0 first. Records of
  // the file the order does not hold (appended since it was built) follow in
  // file order. Read only once Progress::ChecksPassed has returned, so a
  // caller may still fit it to the file there.
  std::vector<uint32_t> order;
  int64_t windowBytes = kSaveWindowBytes;
  // The distribution's buffers for all windows together, and the most its
  // window holds (0: as much as the file's size allows within the memory a
  // save may take).
  int64_t distributionBytes = 0;
  // The wait for a record the BBS is appending during the replace (no wait
  // when null), and the log that notes bytes not carried over (none when
  // null).
  Clock* clock = nullptr;
  MaintenanceLog* log = nullptr;
};

// The request for the store's user file and its sorted view.
SaveSortedRequest SaveSortedRequestFor(const UserStore& s, std::string_view systemPath);
// The store's sorted view moved into the request's order (the store holds
// none meanwhile), so a large file's order is held once while the file is
// written; ReturnSortOrder puts an order a refused save handed back into
// the store again.
void TakeSortOrder(UserStore& s, SaveSortedRequest& q);
void ReturnSortOrder(UserStore& s, SaveSortedRequest& q);

// Writes every record of the user file exactly once, all L bytes of each,
// into a fresh .U$$ in the request's order, carries a partial trailing
// record over unchanged, flushes, and replaces the user file keeping the old
// one as .BAK (owner, group and permission bits kept); then deletes .IDX.
// What the BBS wrote to the old file after the pass read it is carried into
// the new one after the rename (CarryOver): changed fields, and appended
// records once whole (waited for with the request's clock); bytes of a
// record still partial then are left out and reported
// (Progress::AppendNotCarried, and a line in the log).
//
// Refused, with every file as it was (Progress::Refused is told, and the
// result holds the refusal and its detail), when the user file is missing
// (detail: its path), a node is on line (these two looked for first, in
// that order, before anything is opened; then Progress::ChecksPassed, which
// may call the run off: kCalledOff), another tav holds the whole-file lock
// (detail: the user file's path), a termination
// signal is pending before the replace, the order names a record the file
// no longer holds (it shrank since the sort: kUserFileChanged), or, at the
// last look before the replace, a node came on line or the user file's
// size or modification time changed under the pass (kUserFileChanged,
// detail: its path).
//
// An order that names one record twice throws Failure(kRange) before
// anything is replaced; other file failures throw Failure as well, the user
// file untouched unless the replace itself has happened.
SaveSortedResult SaveSorted(const SaveSortedRequest& request, Progress& progress);
// The same, taking the request's order over once Progress::ChecksPassed has
// returned (it is left empty), so the order is not held twice; a refused
// save hands it back there as it was given.
SaveSortedResult SaveSorted(SaveSortedRequest&& request, Progress& progress);

}  // namespace tav::maint
