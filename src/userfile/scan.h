#pragma once
// Reading many records of the current view in one go: a search or a list
// refill opens the user file once and reads it ahead in blocks through one
// small buffer that it reuses, and, when asked, reads the description file
// the same way while the entries come in file order, instead of one open
// and one read per record. What it finds is exactly what ReadRecord and
// LoadDescription would find record by record: the same view mapping
// (sorted view, restore mode's userPath), the same bytes, the same failures,
// the same description bounds checks.
//
// The buffers are small on purpose: the system copies the files' bytes
// into them, and a buffer that fits the processor's cache takes that copy
// and the test that follows it far faster than one that does not, above
// all on the first scan of a run, whose buffers are fresh memory.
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
#include "platform/le.h"
#include "userfile/description.h"
#include "userfile/user_record.h"
#include "userfile/user_store.h"
#include "userfile/user_store_state.h"

namespace tav {

// The size of each of the scan's read buffers.
constexpr int64_t kScanBufferBytes = 128 << 10;

struct ScanOptions {
  // Records read ahead per read while the view is not sorted; 0: as many as
  // fill kScanBufferBytes. A sorted view jumps about the file, so it reads
  // one record at a time from the file it holds open.
  int32_t blockRecords = 0;
  // Load the description file for Description().
  bool descriptions = false;
  // Bytes of the description file read at a time while the entries come in
  // file order (a scan of a file written in record order reads it once, in
  // reads of this size, through one buffer). 0: none.
  int64_t descriptionWindow = kScanBufferBytes;
  // An entry away from that run (a sorted view, a description written
  // later) is read through a cache of small blocks of at most this many
  // bytes, made when the scan meets the first such entry (a scan of a file
  // written in record order never does); below two blocks, 0 included, each
  // such entry is read on its own.
  int64_t descriptionCache = int64_t(4) << 20;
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
  const uint8_t* ReadImage(int32_t n) {
    // A record of the block at hand is the common case: kept inline.
    const int64_t at = ((sorted_ ? PhysicalIndex(sortOrder_, n) : n) - blockFirst_) * recordLength_;
    if (at >= 0 && at < blockCount_ * recordLength_ && at + UserRecord::kSize <= blockBytes_)
      return block_.get() + at;
    return ReadImageFromFile(n);
  }

  // The description text of a record, as LoadDescription returns it (empty
  // when ExtOffset <= 0, the file is missing, too short, or the entry's
  // length lies outside 2..166). Needs options.descriptions.
  std::string Description(const UserRecord& rec);
  // The same without copying: the text is valid until the next call.
  std::string_view DescriptionView(const UserRecord& rec);
  // The same for a record whose ExtOffset is `extOffset`.
  std::string_view DescriptionViewAt(int64_t extOffset) {
    // An entry whole in the window is the common case: kept inline. (The
    // window never starts at 0 or before, so no ExtOffset <= 0 passes.)
    const int64_t at = extOffset - windowStart_;
    if (at >= 0 && at + 4 <= int64_t(windowValid_)) {
      const char* head = window_.get() + at;
      const size_t n = le::U16(head + 2);
      if (n >= 2 && n <= kMaxDescriptionText + 1 &&
          at + 4 + int64_t(n - 1) <= int64_t(windowValid_))
        return {head + 4, n - 1};
    }
    return DescriptionFromFile(extOffset);
  }

  // A test of the description file's bytes as the window reads them: false
  // when no text lying in `bytes` can pass the caller's test of a text (a
  // search: its text occurs nowhere in them). Run once per window read, over
  // all its bytes at once, it spares the caller the test of each entry in a
  // window it turned down: DescriptionFails tells them.
  using WindowTest = bool (*)(const void* context, std::string_view bytes);
  void TestEachWindow(WindowTest test, const void* context) {
    windowTest_ = test;
    windowTestContext_ = context;
  }
  // True when the record whose ExtOffset is `extOffset` surely has no text
  // that passes the window test: it has none (ExtOffset <= 0), or its entry,
  // however long, lies whole in the window at hand and the test turned the
  // window down. False says nothing: the caller tests DescriptionViewAt.
  bool DescriptionFails(int64_t extOffset) const {
    // Without a branch of its own on whether the record has a description:
    // that is as good as random, and the processor would guess it wrong
    // half the time. Left to itself the compiler makes one of the test (it
    // sees a cheaper way out for ExtOffset <= 0), so the empty asm hides
    // the value from it.
    unsigned none = extOffset <= 0;
    asm("" : "+r"(none));
    return none | unsigned(uint64_t(extOffset - failFrom_) <= failSpan_);
  }

  // Closes both files; Read afterwards reopens nothing and throws.
  void Close();

 private:
  // A description entry's head (owner slot, length word), its longest text
  // and the NUL.
  static constexpr int64_t kLongestEntry = 4 + int64_t(kMaxDescriptionText) + 1;

  const uint8_t* ReadImageFromFile(int32_t n);
  std::string_view DescriptionFromFile(int64_t extOffset);
  void LoadBlock(int64_t physical);
  // Reads the window from `offset` on.
  void FillWindow(int64_t offset);
  // The text of the entry at `offset` away from the window: through the
  // cache, or read on its own.
  std::string_view EntryAway(int64_t offset);
  // Cache block b (read when not there yet) and how many of its bytes the
  // file gave (fewer for the last block of the file).
  const char* CacheBlock(int64_t b, size_t& valid);

  fs::File user_;
  int64_t recordLength_;
  bool sorted_;
  std::vector<int32_t> sortOrder_;
  int32_t blockRecords_;

  // Records [blockFirst_, blockFirst_ + blockCount_) of the file; blockBytes_
  // of the buffer are valid (fewer at the end of the file).
  std::unique_ptr<uint8_t[]> block_;
  int64_t blockFirst_ = -1;
  int64_t blockCount_ = 0;
  int64_t blockBytes_ = 0;
  UserRecord rec_;

  // The description file, held open (none without the file or without
  // options.descriptions). The window holds its bytes [windowStart_,
  // windowStart_ + windowValid_); windowAtEnd_ when the read that filled it
  // met the end of the file. lastAway_ is where the last entry away from
  // the window began (-1: none yet): an entry just behind it starts a new
  // run of entries in file order, so the window moves there.
  std::optional<fs::File> desc_;
  std::unique_ptr<char[]> window_;
  size_t windowCapacity_ = 0;
  int64_t windowStart_ = 0;
  size_t windowValid_ = 0;
  bool windowAtEnd_ = false;
  int64_t lastAway_ = -1;
  WindowTest windowTest_ = nullptr;
  const void* windowTestContext_ = nullptr;
  // The offsets [failFrom_, failFrom_ + failSpan_] of entries that lie whole
  // in a window the test turned down; [0, 0] for none (no entry starts at 0).
  int64_t failFrom_ = 0;
  uint64_t failSpan_ = 0;
  std::string alone_;  // an entry read alone, or gathered from two blocks
  // The cache: block b lives in slot b % cacheSlots_, cacheBlockOf_ says
  // which block a slot holds (-1 none) and cacheValid_ how many of its bytes
  // the file gave. Made only when first needed.
  size_t cacheSlots_ = 0;
  std::unique_ptr<char[]> cache_;
  std::vector<int64_t> cacheBlockOf_;
  std::vector<size_t> cacheValid_;
};

}  // namespace tav
