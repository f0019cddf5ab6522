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

}  // namespace

RecordScan::RecordScan(const UserStore& s, ScanOptions options)
    : user_(s.userPath, fs::Mode::kRead),
      recordLength_(s.recordLength),
      sorted_(s.sortPrimary > 0),
      sortOrder_(sorted_ ? s.sortOrder : std::vector<int32_t>{}),
      blockRecords_(std::max<int32_t>(1, options.blockRecords)) {
  if (!options.descriptions) return;
  auto f = fs::File::TryOpen(DescriptionPath(s), fs::Mode::kRead);
  if (!f) return;
  const int64_t length = f->Length();
  if (length <= options.descriptionInMemoryLimit) {
    descData_.resize(size_t(length));
    // A file that shrinks meanwhile simply ends where the read ends.
    descData_.resize(f->ReadAt(0, descData_.data(), descData_.size()));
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
  auto readAt = [this](int64_t at, void* buf, size_t n) -> size_t {
    if (desc_) return desc_->ReadAt(at, buf, n);
    // In memory (empty when there is no file or no descriptions were asked for).
    if (at >= int64_t(descData_.size())) return 0;
    n = std::min(n, descData_.size() - size_t(at));
    std::memcpy(buf, descData_.data() + at, n);
    return n;
  };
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
