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
  descBlocks_.resize(size_t(slots));
  descBlockOf_.assign(size_t(slots), -1);
}

size_t RecordScan::ReadDescriptionBytes(int64_t at, void* buf, size_t n) {
  if (!desc_) return 0;
  if (descBlocks_.empty()) return desc_->ReadAt(at, buf, n);
  auto* out = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    const int64_t pos = at + int64_t(got);
    const int64_t b = pos / kDescBlock;
    const size_t slot = size_t(b % int64_t(descBlocks_.size()));
    std::string& block = descBlocks_[slot];
    if (descBlockOf_[slot] != b) {
      block.resize(size_t(kDescBlock));
      // A file that shrinks meanwhile simply ends where the read ends.
      block.resize(desc_->ReadAt(b * kDescBlock, block.data(), block.size()));
      descBlockOf_[slot] = b;
    }
    const size_t off = size_t(pos - b * kDescBlock);
    if (off >= block.size()) break;  // the end of the file
    const size_t take = std::min(n - got, block.size() - off);
    std::memcpy(out + got, block.data() + off, take);
    got += take;
    if (block.size() < size_t(kDescBlock) && off + take == block.size()) break;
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
  const int64_t p = PhysicalIndex(sortOrder_, n);
  if (p < 0) Throw(Fail::kSeek, "negative record position in " + cp437::NameFromUtf8(user_.path()));
  if (!user_.IsOpen()) Throw(Fail::kRead, "scan already closed: " + cp437::NameFromUtf8(user_.path()));
  if (p < blockFirst_ || p >= blockFirst_ + blockCount_) LoadBlock(p);
  const int64_t at = (p - blockFirst_) * recordLength_;
  if (at + kImage > blockBytes_) Throw(Fail::kRead, "short read in " + cp437::NameFromUtf8(user_.path()));
  std::memcpy(rec_.bytes.data(), block_.data() + at, kImage);
  return rec_;
}

std::string_view RecordScan::DescriptionView(const UserRecord& rec) {
  auto readAt = [this](int64_t at, void* buf, size_t n) { return ReadDescriptionBytes(at, buf, n); };
  if (!ReadDescriptionText(rec.ExtOffset(), readAt, descScratch_)) return {};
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
