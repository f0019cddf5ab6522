#include "maintenance/save_sorted.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "maintenance/carry_over.h"
#include "maintenance/node_check.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "userfile/user_record.h"

namespace tav::maint {
namespace {

// Reads of half a megabyte: few system calls, and most of the memory left
// to the output window.
constexpr int64_t kBlockBytes = int64_t(1) << 19;
constexpr uint32_t kNotHeld = UINT32_MAX;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;

class Save {
 public:
  Save(const SaveSortedRequest& q, Progress& p) : q_(q), progress_(p) {}
  SaveSortedResult Go();

 private:
  std::string Path(const char* ext) const { return q_.base + ext; }
  SaveSortedResult Refuse(Refusal why, std::string_view detail) {
    result_.refused = why;
    result_.detail = std::string(detail);
    progress_.Refused(why, detail);
    return result_;
  }
  void Measure();
  void PlanOutput();
  void WriteRecords();
  void WriteTail();
  void CarryLateWrites(fs::File& old);
  void Abandon();

  const SaveSortedRequest& q_;
  Progress& progress_;
  SaveSortedResult result_;
  std::string userPath_;
  std::string tempPath_;  // the new file's name, beside the real user file
  std::optional<fs::File> user_, sorted_;
  std::optional<fs::FileStamp> stamp_;
  bool stampTells_ = false;
  int64_t recordLength_ = 0;
  int64_t records_ = 0;
  int64_t tail_ = 0;  // bytes of a partial record after the last whole one
  std::vector<uint32_t> position_;  // record number -> output position
  std::vector<uint64_t> digests_;   // record number -> digest of the record as copied
};

// The record length from the first record, the count and the partial tail
// from the length the stamp saw, so the re-check before the replace compares
// against exactly what the pass copied.
void Save::Measure() {
  stamp_ = fs::StampOf(userPath_);
  if (!stamp_) Throw(Fail::kOpen, "user file vanished: " + userPath_);
  stampTells_ = fs::StampTellsLaterWrites(*user_, *stamp_);
  const int64_t length = stamp_->size;
  if (length < UserRecord::kSize)
    Throw(Fail::kRecordLength, "user file shorter than one record: " + userPath_);
  uint8_t first[UserRecord::kSize];
  user_->ReadExact(0, first, sizeof first);
  recordLength_ = int64_t(first[kRecLen20Off]) * 20;
  if (recordLength_ < UserRecord::kSize || length < recordLength_)
    Throw(Fail::kRecordLength, "user file without a usable record length: " + userPath_);
  records_ = length / recordLength_;
  tail_ = length - records_ * recordLength_;
}

// Every record once: the order's records first, then those it lacks in file
// order. A record the file no longer holds means it shrank since the sort
// (the BBS or another program cut it): the save is refused as for any
// change under it. One named twice means the order does not belong to this
// file: nothing may be written from it.
void Save::PlanOutput() {
  position_.assign(size_t(records_), kNotHeld);
  uint32_t next = 0;
  for (uint32_t r : q_.order) {
    if (int64_t(r) >= records_) throw Refusal::kUserFileChanged;
    if (position_[r] != kNotHeld)
      Throw(Fail::kRange, "sort order names record " + std::to_string(r) + " twice");
    position_[r] = next++;
  }
  for (uint32_t& p : position_)
    if (p == kNotHeld) p = next++;
}

// Window by window of the output, one sequential pass over the user file
// each: the blocks that hold a record of the window are read in file order
// and each such record copied to its place in the window.
void Save::WriteRecords() {
  const int64_t L = recordLength_;
  const int64_t perWindow = std::max<int64_t>(1, q_.windowBytes / L);
  const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / L);
  const int64_t blocks = (records_ + perBlock - 1) / perBlock;
  std::vector<uint8_t> window(size_t(std::min(perWindow, std::max<int64_t>(records_, 1)) * L));
  std::vector<uint8_t> block(size_t(std::min(perBlock, std::max<int64_t>(records_, 1)) * L));
  std::vector<bool> needed(static_cast<size_t>(blocks));
  // The digest of each record as it is copied, for the look at the old
  // file after the replace.
  const RecordMask whole(L);
  digests_.assign(size_t(records_), 0);

  for (int64_t first = 0; first < records_; first += perWindow) {
    if (progress_.TerminationPending()) throw Refusal::kTerminated;
    const int64_t count = std::min(perWindow, records_ - first);
    auto inWindow = [&](int64_t r) { return uint64_t(position_[size_t(r)] - first) < uint64_t(count); };
    std::fill(needed.begin(), needed.end(), false);
    for (int64_t r = 0; r < records_; ++r)
      if (inWindow(r)) needed[size_t(r / perBlock)] = true;
    for (int64_t b = 0; b < blocks; ++b) {
      if (!needed[size_t(b)]) continue;
      const int64_t start = b * perBlock, n = std::min(perBlock, records_ - start);
      // A file cut short under the pass is a change like any other.
      if (user_->ReadAt(start * L, block.data(), size_t(n * L)) != size_t(n * L))
        throw Refusal::kUserFileChanged;
      for (int64_t k = 0; k < n; ++k)
        if (inWindow(start + k)) {
          const uint8_t* rec = block.data() + k * L;
          std::memcpy(window.data() + (int64_t(position_[size_t(start + k)]) - first) * L, rec,
                      size_t(L));
          digests_[size_t(start + k)] = whole.Digest(rec);
        }
    }
    sorted_->WriteAt(first * L, window.data(), size_t(count * L));
    // The disk starts on this window while the next ones are gathered, so
    // the flush before the replace waits for little more than the last.
    sorted_->StartWriteback(first * L, count * L);
    for (int64_t k = 0; k < count; ++k) progress_.RecordStep(Phase::kSaveSorted, uint32_t(first + k));
  }
  result_.written = uint32_t(records_);
}

// A partial record at the end goes to the end of the new file unchanged. It
// is most likely the BBS's append in progress: the last look waits for its
// end (AwaitPartialRecord), and a run it then finds grown stops.
void Save::WriteTail() {
  if (tail_ == 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(tail_));
  if (user_->ReadAt(records_ * recordLength_, bytes.data(), bytes.size()) != bytes.size())
    throw Refusal::kUserFileChanged;
  sorted_->WriteAt(records_ * recordLength_, bytes.data(), bytes.size());
}

// What the BBS wrote to the old file after the pass read it, into the new
// file: the old file was opened before the replace and read once more now.
void Save::CarryLateWrites(fs::File& old) {
  const RecordMask whole(recordLength_);
  CarryOverInput c;
  c.old = &old;
  c.userPath = userPath_;
  c.recordLength = recordLength_;
  c.records = records_;
  c.tail = tail_;
  c.stamp = *stamp_;
  c.stampTells = stampTells_;
  c.digests = &digests_;
  c.placeOf = [&](int64_t r) {
    return RecordPlace{0, int64_t(position_[size_t(r)]) * recordLength_, &whole};
  };
  c.outputs = {&*sorted_};
  c.clock = q_.clock;
  const CarryOverResult carried = CarryOver(c);
  progress_.LateWritesCarried(carried.changed, carried.carried);
  if (carried.notCarried > 0) {
    const std::string text = NotCarriedText(carried.notCarried, userPath_);
    if (q_.log) {
      q_.log->WriteLine('+', text);
      q_.log->Flush();
    }
    progress_.AppendNotCarried(userPath_, carried.notCarried, text);
  }
}

// Every file as before the run: only the temporary goes.
void Save::Abandon() {
  auto quietly = [](auto&& step) {
    try {
      step();
    } catch (...) {
    }
  };
  quietly([&] { if (sorted_) sorted_->Close(); });
  quietly([&] { if (user_) user_->Close(); });
  quietly([&] { fs::DeleteIfExists(tempPath_); });
}

SaveSortedResult Save::Go() {
  progress_.PhaseBegins(Phase::kSaveSorted);
  userPath_ = Path(".BBS");
  if (!fs::FileExists(userPath_)) return Refuse(Refusal::kUserFileMissing, userPath_);
  if (NodeOnLine(q_.systemPath)) return Refuse(Refusal::kNodeActive, "");
  if (!progress_.ChecksPassed()) return Refuse(Refusal::kCalledOff, "");
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userPath_);
  if (!lock) return Refuse(Refusal::kBusy, userPath_);
  tempPath_ = fs::BesideRealFile(userPath_, ".U$$");

  bool replaced = false;
  std::optional<fs::KeptBackup> kept;
  std::optional<sig::HoldTermination> hold;
  try {
    user_ = fs::OpenExisting(userPath_, fs::Mode::kRead);
    if (!user_) throw Refusal::kUserFileMissing;
    Measure();
    PlanOutput();
    sorted_ = fs::CreateFresh(tempPath_);
    WriteRecords();
    WriteTail();
    sorted_->Sync();
    user_->Close();

    // The old file stays open through the replace: what the BBS writes to
    // it after the pass is looked for there afterwards.
    std::optional<fs::File> old = fs::OpenExisting(userPath_, fs::Mode::kRead);
    if (!old) throw Refusal::kUserFileMissing;
    // The backup is safe before the last look, so that from the look to
    // the rename no link and no directory flush is waited for.
    kept = fs::KeepBackupOf(userPath_, fs::BesideRealFile(userPath_, ".BAK"));
    if (kept->targetId != old->Id()) throw Refusal::kUserFileChanged;
    if (tail_ > 0) AwaitPartialRecord(*old, stamp_->size, q_.clock);

    // The last look before the replace: a node that came on line, or a
    // change to the user file under the pass, would be lost by replacing.
    if (NodeOnLine(q_.systemPath)) throw Refusal::kNodeActive;
    if (fs::StampOf(userPath_) != stamp_) throw Refusal::kUserFileChanged;
    if (progress_.TerminationPending()) throw Refusal::kTerminated;

    // From the replace to the index nothing ends the process but a kill.
    hold.emplace();
    const fs::FileId written = sorted_->Id();
    fs::ReplaceKeepingBackup(*kept, tempPath_, &written);
    replaced = true;
    CarryLateWrites(*old);
    sorted_->Close();
  } catch (Refusal why) {
    if (kept) fs::DropKeptBackup(*kept);
    Abandon();
    const bool namesFile = why == Refusal::kUserFileChanged || why == Refusal::kUserFileMissing;
    return Refuse(why, namesFile ? std::string_view(userPath_) : "");
  } catch (...) {
    if (!replaced) {
      if (kept) fs::DropKeptBackup(*kept);
      Abandon();
    }
    throw;
  }
  // The index lists record numbers of the old order.
  fs::DeleteIfExists(Path(".IDX"));
  progress_.Finished(Phase::kSaveSorted, result_.written);
  return result_;
}

}  // namespace

SaveSortedRequest SaveSortedRequestFor(const UserStore& s, std::string_view systemPath) {
  SaveSortedRequest q;
  q.base = s.base;
  q.systemPath = std::string(systemPath);
  q.order.reserve(s.sortOrder.size());
  for (int32_t r : s.sortOrder) {
    // A negative entry can name no record; as a number past any end it is
    // refused like one.
    q.order.push_back(r < 0 ? UINT32_MAX : uint32_t(r));
  }
  return q;
}

SaveSortedResult SaveSorted(const SaveSortedRequest& request, Progress& progress) {
  return Save(request, progress).Go();
}

}  // namespace tav::maint
