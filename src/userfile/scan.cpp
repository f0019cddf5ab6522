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
// Blocks of the description file: large enough that a scan in file order
// costs few reads, small enough that a jump costs little.
constexpr int64_t kDescBlock = 32 << 10;

}  // namespace

RecordScan::RecordScan(const UserStore& s, ScanOptions options)
    : user_(s.userPath, fs::Mode::kRead),
      recordLength_(s.recordLength),
      sorted_(s.sortPrimary > 0),
      sortOrder_(sorted_ ? s.sortOrder : std::vector<int32_t>{}),
      blockRecords_(std::max<int32_t>(1, options.blockRecords)) {
  if (!options.descriptions) return;
  desc_ = fs::File::TryOpen(DescriptionPath(s), fs::Mode::kRead);
  if (!desc_) return;
  const int64_t slots = std::max<int64_t>(0, options.descriptionInMemoryLimit) / kDescBlock;
  if (slots == 0) return;
  // Not zero-filled: a block's bytes are used only after they were read.
  descCache_.reset(new char[size_t(slots * kDescBlock)]);
  descBlockOf_.assign(size_t(slots), -1);
  descValid_.assign(size_t(slots), 0);
}

const char* RecordScan::DescriptionBlock(int64_t b, size_t& valid) {
  const size_t slot = size_t(b % int64_t(descBlockOf_.size()));
  char* block = descCache_.get() + slot * size_t(kDescBlock);
  if (descBlockOf_[slot] != b) {
    // A file that shrinks meanwhile simply ends where the read ends.
    descValid_[slot] = desc_->ReadAt(b * kDescBlock, block, size_t(kDescBlock));
    descBlockOf_[slot] = b;
  }
  valid = descValid_[slot];
  return block;
}

size_t RecordScan::ReadDescriptionBytes(int64_t at, void* buf, size_t n) {
  if (!desc_) return 0;
  if (!descCache_) return desc_->ReadAt(at, buf, n);
  auto* out = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    const int64_t pos = at + int64_t(got);
    const int64_t b = pos / kDescBlock;
    size_t valid = 0;
    const char* block = DescriptionBlock(b, valid);
    const size_t off = size_t(pos - b * kDescBlock);
    if (off >= valid) break;  // the end of the file
    const size_t take = std::min(n - got, valid - off);
    std::memcpy(out + got, block + off, take);
    got += take;
    if (valid < size_t(kDescBlock) && off + take == valid) break;
  }
  return got;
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
  std::memcpy(rec_.bytes.data(), ReadImage(n), kImage);
  return rec_;
}

const uint8_t* RecordScan::ReadImage(int32_t n) {
  const int64_t p = PhysicalIndex(sortOrder_, n);
  if (p < 0) Throw(Fail::kSeek, "negative record position in " + cp437::NameFromUtf8(user_.path()));
  if (!user_.IsOpen()) Throw(Fail::kRead, "scan already closed: " + cp437::NameFromUtf8(user_.path()));
  if (p < blockFirst_ || p >= blockFirst_ + blockCount_) LoadBlock(p);
  const int64_t at = (p - blockFirst_) * recordLength_;
  if (at + kImage > blockBytes_) Throw(Fail::kRead, "short read in " + cp437::NameFromUtf8(user_.path()));
  return block_.data() + at;
}

std::string_view RecordScan::DescriptionView(const UserRecord& rec) {
  return DescriptionViewAt(rec.ExtOffset());
}

std::string_view RecordScan::DescriptionViewAt(int64_t offset) {
  if (descCache_) {
    // The entry as ReadDescriptionText reads it; a text that lies in one
    // block is handed out where it lies, without a copy.
    if (offset <= 0) return {};
    uint8_t head[4];
    if (ReadDescriptionBytes(offset, head, sizeof head) < sizeof head) return {};
    const size_t n = le::U16(head + 2);
    if (n < 2 || n > kMaxDescriptionText + 1) return {};
    const int64_t at = offset + 4;
    const int64_t b = at / kDescBlock;
    const size_t off = size_t(at - b * kDescBlock), len = n - 1;
    if (off + len <= size_t(kDescBlock)) {
      size_t valid = 0;
      const char* block = DescriptionBlock(b, valid);
      if (off + len > valid) return {};  // the file ends inside the text
      return {block + off, len};
    }
  }
  auto readAt = [this](int64_t at, void* buf, size_t n) {
    return ReadDescriptionBytes(at, buf, n);
  };
  if (!ReadDescriptionText(offset, readAt, descScratch_)) return {};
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
