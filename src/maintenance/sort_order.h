#pragma once
// The sort order: which record stands at each position of the sorted view.
// The user file itself is never touched here; the order is a table the
// browser reads through, and the sorted save writes it out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/key_merge.h"
#include "maintenance/progress.h"
#include "maintenance/results.h"
#include "startup/config_state.h"
#include "userfile/sort_keys.h"
#include "userfile/user_record.h"
#include "userfile/user_store_state.h"

namespace tav::maint {

// The bound of the exact order: a file of at most kSortExactRecords records
// whose primary keys hold at most kSortKeyLimit characters together is
// ordered exactly as the in-memory quicksort below orders it (equal keys
// included). Any other file is ordered by a merge of (primary key, secondary
// key, record number): equal keys then stand in file order.
inline constexpr uint64_t kSortKeyLimit = 4'194'303;
inline constexpr uint32_t kSortExactRecords = 1'000'000;
inline constexpr uint32_t kSortTextRecords = 200'000;

// The key text of a record for key number `key` (kSortKeys; 0 and unknown
// numbers give ""). Text fields are taken up to their first NUL; trailing
// blanks never count.
std::string SortKeyText(int key, const UserRecord& rec);

// Orders two key texts: a-z count as A-Z, then byte by byte by code, and a
// text that is a prefix of the other comes first. <0, 0 or >0.
int CompareSortKeys(std::string_view a, std::string_view b);

// Key texts of every record of one pass, held compactly: one byte buffer and
// one end offset per record. Texts are stored folded to upper case, which
// every comparison does anyway.
class SortKeyTable {
 public:
  void Reserve(size_t records, size_t bytes);
  // Appends the key of the next record (records are added in file order).
  void Add(int key, const UserRecord& rec);
  void AddText(std::string_view text);
  std::string_view Key(uint32_t record) const {
    const uint64_t begin = record == 0 ? 0 : ends_[record - 1];
    return std::string_view(bytes_.data() + begin, size_t(ends_[record] - begin));
  }
  size_t size() const { return ends_.size(); }
  uint64_t totalBytes() const { return bytes_.size(); }

 private:
  std::string bytes_;
  std::vector<uint64_t> ends_;
};

// Sorts order[low..high] by the keys of the records they hold. The key
// tables of the view move with the order entries, so looking a key up
// through the entry at a position is the same as holding it at that
// position. The steps fix the order of equal keys: an explicit stack, the
// middle element's key as pivot, the smaller part continued and the larger
// stacked.
void QuickSortKeys(const SortKeyTable& keys, std::vector<uint32_t>& order, int64_t low,
                   int64_t high, bool descending);

struct SortRequest {
  std::string userPath;  // host path of the user file
  int primary = kNoSort;
  int secondary = kNoSort;
  bool primaryDescending = false;
  bool secondaryDescending = false;
  // Above this many primary key characters, or this many records, the
  // order is the merge's (equal keys in file order).
  uint64_t keyLimit = kSortKeyLimit;
  uint32_t exactRecords = kSortExactRecords;
  int64_t mergeBufferBytes = kKeyMergeBufferBytes;  // one run's buffer (KeyMerge)
  // Within the bound, files of up to this many records are sorted over
  // their key texts held as they are (when these fit a few megabytes), the
  // others over ranks; the order is the same.
  uint32_t textRecords = kSortTextRecords;
};

// The request for the store's file, keys and the configured directions
// (any non-zero direction byte is descending).
SortRequest SortRequestFor(const UserStore& s, const ConfigSettings& cfg,
                           uint64_t keyLimit = kSortKeyLimit);

// Counts the records from the file's current length and reads them in file
// order and in large blocks, whatever view is in force (once for each key
// within the exact bound, once above it). Position 0 always holds record 0.
// Within the bound the order is QuickSortKeys' over the primary keys, then
// over the secondary keys within each run of one primary key; the keys are
// first replaced by their ranks (computed by KeyMerge), so memory stays at
// about 8 bytes a record plus a few megabytes. Above it, the merge's order.
// Either way the merge may write a run file (.S$$ beside the user file),
// removed before this returns. Refused with kTerminated on a termination
// signal; a refused build returns every record on its own position. Primary 0 returns the file order without reading. File failures
// throw Failure (or BadUserFile).
SortResult BuildSortOrder(const SortRequest& request, Progress& progress);

// The run file's extension, beside the real user file.
inline constexpr const char* kSortRunExtension = ".S$$";

// Puts a finished build into the store: its order, the record count and
// length it counted, and the sort switched off (order dropped) when the
// build was refused or no primary key is set.
void InstallSortOrder(UserStore& s, const SortResult& result);

}  // namespace tav::maint
