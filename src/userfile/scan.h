#pragma once
// Reading many records of the current view in one go: a search or a list
// refill opens the user file once, reads it ahead in large blocks and, when
// asked, reads the description file in blocks held in a bounded cache,
// instead of one open and one read per record. What it finds is exactly what ReadRecord and LoadDescription
// would find record by record: the same view mapping (sorted view, restore
// mode's userPath), the same bytes, the same failures, the same description
// bounds checks.
//
// The files stay open only while the scan object lives; it never touches the
// store's record buffer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "userfile/user_record.h"
#include "userfile/user_store_state.h"

namespace tav {

struct ScanOptions {
  // Records read ahead per block while the view is not sorted. A sorted
  // view jumps about the file, so it reads one record at a time from the
  // file it holds open.
  int32_t blockRecords = 2048;
  // Load the description file for Description().
  bool descriptions = false;
  // At most this many bytes of the description file are held in memory, in
  // blocks read as the entries are reached (a scan in file order reads it
  // once, in large reads, whatever its size); 0 reads entry by entry.
  int64_t descriptionInMemoryLimit = int64_t(4) << 20;
};

class RecordScan {
 public:
  // Opens s.userPath (Failure(kOpen) when it cannot) and, with
  // options.descriptions, base + ".EXT" when it exists. Keeps a copy of the
  // view mapping, so the store may change while the scan lives.
  explicit RecordScan(const UserStore& s, ScanOptions options = {});
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // The 460-byte image of view record n, as ReadRecord would read it. A
  // record beyond the end of the file throws Failure(kRead), a negative
  // position Failure(kSeek). The reference stays valid until the next Read.
  const UserRecord& Read(int32_t n);
  // The same image where it lies in the scan's buffer, without a copy (a
  // search tests every record); valid until the next Read or ReadImage.
  const uint8_t* ReadImage(int32_t n);

  // The description text of a record, as LoadDescription returns it (empty
  // when ExtOffset <= 0, the file is missing, too short, or the entry's
  // length lies outside 2..166). Needs options.descriptions.
  std::string Description(const UserRecord& rec);
  // The same without copying: the text is valid until the next call.
  std::string_view DescriptionView(const UserRecord& rec);
  // The same for a record whose ExtOffset is `extOffset`.
  std::string_view DescriptionViewAt(int64_t extOffset);

  // Closes both files; Read afterwards reopens nothing and throws.
  void Close();

 private:
  void LoadBlock(int64_t physical);

  fs::File user_;
  int64_t recordLength_;
  bool sorted_;
  std::vector<int32_t> sortOrder_;
  int32_t blockRecords_;

  std::vector<uint8_t> block_;  // records [blockFirst_, blockFirst_ + blockCount_)
  int64_t blockFirst_ = -1;
  int64_t blockCount_ = 0;
  int64_t blockBytes_ = 0;  // valid bytes in block_ (short at the end of the file)
  UserRecord rec_;

  size_t ReadDescriptionBytes(int64_t at, void* buf, size_t n);
  // The bytes of description block b in memory (read when not there yet)
  // and how many there are (fewer for the last block of the file).
  const char* DescriptionBlock(int64_t b, size_t& valid);

  // The description file, held open (none without the file or without
  // options.descriptions), and the blocks of it in memory: block b lives in
  // slot b % slots of descCache_, descBlockOf_ says which block a slot holds
  // (-1 none) and descValid_ how many of its bytes the file gave.
  std::optional<fs::File> desc_;
  std::unique_ptr<char[]> descCache_;
  std::vector<int64_t> descBlockOf_;
  std::vector<size_t> descValid_;
  std::string descScratch_;  // the text DescriptionView returns
};

}  // namespace tav
