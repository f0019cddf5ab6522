#include "userfile/scan.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr int kImage = UserRecord::kSize;

// The bounds LoadDescription applies to an entry: its length word n counts
// the text and its NUL, and only 1 < n < 167 holds a text.
constexpr int kMinEntry = 2, kMaxEntry = 166;

}  // namespace

RecordScan::RecordScan(const UserStore& s, ScanOptions options)
    : user_(s.userPath, fs::Mode::kRead),
      recordLength_(s.recordLength),
      sorted_(s.sortPrimary > 0),
      sortOrder_(sorted_ ? s.sortOrder : std::vector<int32_t>{}),
      blockRecords_(std::max<int32_t>(1, options.blockRecords)),
      wantDescriptions_(options.descriptions) {
  if (!wantDescriptions_) return;
  auto f = fs::File::TryOpen(DescriptionPath(s), fs::Mode::kRead);
  if (!f) return;
  descExists_ = true;
  descLength_ = f->Length();
  if (descLength_ <= options.descriptionInMemoryLimit) {
    descData_.resize(size_t(descLength_));
    // A file that shrinks meanwhile simply ends where the read ends.
    descData_.resize(f->ReadAt(0, descData_.data(), descData_.size()));
    descLength_ = int64_t(descData_.size());
    descInMemory_ = true;
  } else {
    desc_ = std::move(*f);
  }
}

void RecordScan::LoadBlock(int64_t physical) {
  const int64_t count = sorted_ ? 1 : blockRecords_;
  // The last record of a block needs only its 460-byte image, not all L bytes.
  const int64_t bytes = (count - 1) * recordLength_ + kImage;
  block_.resize(size_t(bytes));
  blockFirst_ = physical;
  blockCount_ = count;
  blockBytes_ = int64_t(user_.ReadAt(physical * recordLength_, block_.data(), block_.size()));
}

const UserRecord& RecordScan::Read(int32_t n) {
  int64_t p = n;
  // The same mapping as PhysicalIndex: sortOrder[n] while sorted and inside it.
  if (sorted_ && n >= 0 && size_t(n) < sortOrder_.size()) p = sortOrder_[size_t(n)];
  if (p < 0) Throw(Fail::kSeek, "negative record position in " + cp437::NameFromUtf8(user_.path()));
  if (!user_.IsOpen()) Throw(Fail::kRead, "scan already closed: " + cp437::NameFromUtf8(user_.path()));
  if (p < blockFirst_ || p >= blockFirst_ + blockCount_) LoadBlock(p);
  const int64_t at = (p - blockFirst_) * recordLength_;
  if (at + kImage > blockBytes_) Throw(Fail::kRead, "short read in " + cp437::NameFromUtf8(user_.path()));
  std::memcpy(rec_.bytes.data(), block_.data() + at, kImage);
  return rec_;
}

std::string_view RecordScan::DescriptionView(const UserRecord& rec) {
  const int64_t offset = rec.ExtOffset();
  if (!wantDescriptions_ || !descExists_ || offset <= 0) return {};
  if (descLength_ < offset + 1) return {};
  uint8_t head[4];
  if (descInMemory_) {
    if (offset + 4 > descLength_) return {};
    std::memcpy(head, descData_.data() + offset, 4);
  } else if (desc_->ReadAt(offset, head, 4) < 4) {
    return {};
  }
  const int n = head[2] | head[3] << 8;  // the owner slot (head[0..1]) is not checked
  if (n < kMinEntry || n > kMaxEntry) return {};
  const size_t len = size_t(n - 1);  // the terminating NUL is not part of the text
  if (descInMemory_) {
    if (offset + 4 + int64_t(len) > descLength_) return {};
    return std::string_view(descData_).substr(size_t(offset + 4), len);
  }
  descScratch_.resize(len);
  if (desc_->ReadAt(offset + 4, descScratch_.data(), len) < len) return {};
  return descScratch_;
}

std::string RecordScan::Description(const UserRecord& rec) {
  return std::string(DescriptionView(rec));
}

void RecordScan::Close() {
  if (user_.IsOpen()) user_.Close();
  if (desc_) desc_->Close();
  desc_.reset();
}

}  // namespace tav
