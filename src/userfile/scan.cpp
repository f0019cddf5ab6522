#include "userfile/scan.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "userfile/description.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr int kImage = UserRecord::kSize;
constexpr size_t kHead = 4;  // an entry's owner slot and length word
// The cache's blocks: a page, so that an entry away from the window costs
// little more to read than the entry alone, while entries close together
// share their reads.
constexpr int64_t kCacheBlock = 4 << 10;
// How far behind the last entry read the next one may begin and still be
// taken as the entries going on in file order.
constexpr int64_t kOnwardGap = 4 << 10;

// What the bytes of one entry, from its head on, say about its text.
struct Entry {
  enum Kind { kText, kNone, kCut } kind;
  std::string_view text;  // for kText
};

// The entry at `at`, of which `valid` bytes are at hand; kCut when they end
// before the entry does. The checks are ReadDescriptionText's.
Entry EntryIn(const char* at, size_t valid) {
  if (valid < kHead) return {Entry::kCut, {}};
  const size_t n = le::U16(at + 2);
  if (n < 2 || n > kMaxDescriptionText + 1) return {Entry::kNone, {}};
  if (valid < kHead + n - 1) return {Entry::kCut, {}};
  return {Entry::kText, {at + kHead, n - 1}};
}

}  // namespace

RecordScan::RecordScan(const UserStore& s, ScanOptions options)
    : user_(s.userPath, fs::Mode::kRead),
      recordLength_(s.recordLength),
      sorted_(s.sortPrimary > 0),
      sortOrder_(sorted_ ? s.sortOrder : std::vector<int32_t>{}) {
  // By default as many records as fill the buffer, the last of them needing
  // only its 460-byte image, not all L bytes.
  const int64_t fit = (kScanBufferBytes - kImage) / std::max<int64_t>(recordLength_, 1) + 1;
  blockRecords_ = sorted_                    ? 1
                  : options.blockRecords > 0 ? options.blockRecords
                                             : int32_t(std::max<int64_t>(1, fit));
  // Not zero-filled: only bytes a read gave are used.
  block_.reset(new uint8_t[size_t((blockRecords_ - 1) * recordLength_ + kImage)]);
  if (!options.descriptions) return;
  desc_ = fs::File::TryOpen(DescriptionPath(s), fs::Mode::kRead);
  if (!desc_) return;
  if (options.descriptionWindow > 0) {
    windowCapacity_ = size_t(std::max(options.descriptionWindow, kLongestEntry));
    window_.reset(new char[windowCapacity_]);
  }
  alone_.resize(size_t(kLongestEntry));
  const int64_t slots = std::max<int64_t>(0, options.descriptionCache) / kCacheBlock;
  if (slots >= 2) cacheSlots_ = size_t(slots);
}

void RecordScan::LoadBlock(int64_t physical) {
  blockFirst_ = physical;
  blockCount_ = blockRecords_;
  blockBytes_ = int64_t(user_.ReadAt(physical * recordLength_, block_.get(),
                                     size_t((blockCount_ - 1) * recordLength_ + kImage)));
}

const UserRecord& RecordScan::Read(int32_t n) {
  std::memcpy(rec_.bytes.data(), ReadImage(n), kImage);
  return rec_;
}

const uint8_t* RecordScan::ReadImageFromFile(int32_t n) {
  const int64_t p = PhysicalIndex(sortOrder_, n);
  if (p < 0) Throw(Fail::kSeek, "negative record position in " + cp437::NameFromUtf8(user_.path()));
  if (!user_.IsOpen()) Throw(Fail::kRead, "scan already closed: " + cp437::NameFromUtf8(user_.path()));
  if (p < blockFirst_ || p >= blockFirst_ + blockCount_) LoadBlock(p);
  const int64_t at = (p - blockFirst_) * recordLength_;
  if (at + kImage > blockBytes_) Throw(Fail::kRead, "short read in " + cp437::NameFromUtf8(user_.path()));
  return block_.get() + at;
}

std::string_view RecordScan::DescriptionView(const UserRecord& rec) {
  return DescriptionViewAt(rec.ExtOffset());
}

void RecordScan::FillWindow(int64_t offset) {
  // A file that shrinks meanwhile simply ends where the read ends.
  windowValid_ = desc_->ReadAt(offset, window_.get(), windowCapacity_);
  windowStart_ = offset;
  windowAtEnd_ = windowValid_ < windowCapacity_;
  const std::string_view bytes(window_.get(), windowValid_);
  const bool mayPass = !windowTest_ || windowTest_(windowTestContext_, bytes);
  if (!mayPass && int64_t(windowValid_) >= kLongestEntry) {
    failFrom_ = offset;
    failSpan_ = uint64_t(int64_t(windowValid_) - kLongestEntry);
  } else {
    failFrom_ = 0;
    failSpan_ = 0;
  }
}

std::string_view RecordScan::DescriptionFromFile(int64_t offset) {
  if (offset <= 0 || !desc_) return {};
  if (windowCapacity_ > 0) {
    const int64_t end = windowStart_ + int64_t(windowValid_);
    if (offset >= windowStart_ && offset < end) {
      const Entry e = EntryIn(window_.get() + (offset - windowStart_), size_t(end - offset));
      if (e.kind != Entry::kCut) return e.text;
      if (windowAtEnd_) return {};  // the file ends inside the entry
    }
    // The entry goes on where the window ends, lies just after it, or just
    // after the last entry away from it: the entries come in file order
    // from here, so the window moves on to them. Anything else is an entry
    // away from them (a sorted view, a description written later), read
    // through the cache so that the window stays where the scan will come
    // back to. "Just after" leaves room for the dead entries of
    // descriptions written again later.
    const bool pastTheEnd = windowAtEnd_ && offset >= end;
    const bool onward =
        !pastTheEnd && ((offset >= windowStart_ && offset <= end + kOnwardGap) ||
                        (lastAway_ >= 0 && offset > lastAway_ && offset <= lastAway_ + kOnwardGap));
    if (onward) {
      FillWindow(offset);
      const Entry e = EntryIn(window_.get(), windowValid_);
      return e.kind == Entry::kText ? e.text : std::string_view();
    }
  }
  lastAway_ = offset;
  return EntryAway(offset);
}

const char* RecordScan::CacheBlock(int64_t b, size_t& valid) {
  if (!cache_) {
    // Not zero-filled: a block's bytes are used only after they were read.
    cache_.reset(new char[cacheSlots_ * size_t(kCacheBlock)]);
    cacheBlockOf_.assign(cacheSlots_, -1);
    cacheValid_.assign(cacheSlots_, 0);
  }
  const size_t slot = size_t(b % int64_t(cacheSlots_));
  char* block = cache_.get() + slot * size_t(kCacheBlock);
  if (cacheBlockOf_[slot] != b) {
    // A file that shrinks meanwhile simply ends where the read ends.
    cacheValid_[slot] = desc_->ReadAt(b * kCacheBlock, block, size_t(kCacheBlock));
    cacheBlockOf_[slot] = b;
  }
  valid = cacheValid_[slot];
  return block;
}

std::string_view RecordScan::EntryAway(int64_t offset) {
  auto textOf = [](const Entry& e) { return e.kind == Entry::kText ? e.text : std::string_view(); };
  if (cacheSlots_ == 0) {
    const size_t got = desc_->ReadAt(offset, alone_.data(), alone_.size());
    return textOf(EntryIn(alone_.data(), got));
  }
  const int64_t b = offset / kCacheBlock;
  const size_t at = size_t(offset - b * kCacheBlock);
  size_t valid = 0;
  const char* block = CacheBlock(b, valid);
  if (at >= valid) return {};  // at or past the end of the file
  const Entry e = EntryIn(block + at, valid - at);
  if (e.kind != Entry::kCut || valid < size_t(kCacheBlock)) return textOf(e);
  // The entry goes on in the next block (a neighbour slot: the first
  // block's bytes stay where they are): gathered in one piece.
  const size_t first = valid - at;
  std::memcpy(alone_.data(), block + at, first);
  size_t nextValid = 0;
  const char* next = CacheBlock(b + 1, nextValid);
  const size_t rest = std::min(nextValid, alone_.size() - first);
  std::memcpy(alone_.data() + first, next, rest);
  return textOf(EntryIn(alone_.data(), first + rest));
}

std::string RecordScan::Description(const UserRecord& rec) {
  return std::string(DescriptionView(rec));
}

void RecordScan::Close() {
  if (user_.IsOpen()) user_.Close();
  if (desc_) desc_->Close();
  desc_.reset();
  // Nothing read before is handed out any more.
  blockFirst_ = -1;
  blockCount_ = blockBytes_ = 0;
  windowValid_ = 0;
  failFrom_ = 0;
  failSpan_ = 0;
}

}  // namespace tav
