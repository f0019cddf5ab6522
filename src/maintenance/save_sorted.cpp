#include "maintenance/save_sorted.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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
// Up to this many windows the output is gathered by passes over the user
// file (few reads of the page cache, no file written but the output);
// above it by the two-pass distribution within the new file.
constexpr int64_t kFewPasses = 3;
// The distribution's window, and the buffers of all windows together: 5.5
// MiB each up to a million records (beside 4 bytes a record of order, so
// the save stays within 16 MB), growing by 2 bytes a record above, where
// the memory allowed grows by 4 (the order takes the rest).
int64_t DistributionBytes(int64_t records) {
  return (int64_t(11) << 19) + std::max<int64_t>(0, records - 1'000'000) * 2;
}
// The distribution reads the user file, and each part back, in pieces of
// this size.
constexpr int64_t kPieceBytes = int64_t(1) << 17;
// The largest piece a window's buffer is written in.
constexpr int64_t kLargestChunk = int64_t(64) << 10;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;

// A buffer that is written before it is read: left as the system hands it
// over, without a pass of zeros over megabytes.
class Buffer {
 public:
  explicit Buffer(int64_t bytes) : bytes_(new uint8_t[size_t(bytes)]) {}
  uint8_t* data() { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
};

// Turns a permutation into its inverse in place (p[i] = r becomes
// p[r] = i), following each cycle once; the top bit marks an entry that
// already holds its inverse (the values stay below 2^31).
void InvertPermutation(std::vector<uint32_t>& p) {
  constexpr uint32_t kDone = uint32_t(1) << 31;
  for (uint32_t i = 0; i < uint32_t(p.size()); ++i) {
    if (p[i] & kDone) continue;
    uint32_t at = i, record = p[i];
    while (!(p[record] & kDone)) {
      const uint32_t next = p[record];
      p[record] = at | kDone;
      at = record;
      record = next;
    }
  }
  for (uint32_t& v : p) v &= ~kDone;
}

class Save {
 public:
  Save(const SaveSortedRequest& q, Progress& p, SaveSortedRequest* consumable = nullptr)
      : q_(q), progress_(p), consumable_(consumable) {}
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
  void DistributeRecords();
  void LoadDigests();
  void WriteTail();
  void CarryLateWrites(fs::File& old);
  void Abandon();
  void RemoveRunFile();
  void GiveOrderBack();
  void InvertOrder();
  fs::File& RunFile();  // created on first use
  // The memory the save may take besides the order (the request's, if set).
  int64_t Budget() const {
    return q_.distributionBytes > 0 ? q_.distributionBytes : DistributionBytes(records_);
  }

  const SaveSortedRequest& q_;
  Progress& progress_;
  SaveSortedRequest* consumable_;  // the request whose order may be taken over
  SaveSortedResult result_;
  std::string userPath_;
  std::string tempPath_;  // the new file's name, beside the real user file
  std::string runPath_;   // the distribution's file, beside it too
  std::optional<fs::File> user_, sorted_, run_;
  int64_t digestsAt_ = -1;  // where the distribution keeps the digests, or -1: in memory
  std::optional<fs::FileStamp> stamp_;
  bool stampTells_ = false;
  int64_t recordLength_ = 0;
  int64_t records_ = 0;
  int64_t tail_ = 0;  // bytes of a partial record after the last whole one
  std::vector<uint32_t> position_;  // record number -> output position
  bool taken_ = false;              // the request's order was taken over
  bool inverted_ = false;           // position_ holds the inverse
  size_t givenSize_ = 0;            // entries of the order as given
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
// file: nothing may be written from it. The order becomes its inverse in
// place (record number -> output position), so a large file's save holds
// one number a record, not two.
void Save::PlanOutput() {
  if (consumable_) {
    position_ = std::move(consumable_->order);
    taken_ = true;
  } else {
    position_ = q_.order;
  }
  givenSize_ = position_.size();
  std::vector<bool> held(size_t(records_), false);
  for (uint32_t r : position_) {
    if (int64_t(r) >= records_) throw Refusal::kUserFileChanged;
    if (held[r]) Throw(Fail::kRange, "sort order names record " + std::to_string(r) + " twice");
    held[r] = true;
  }
  position_.reserve(size_t(records_));
  for (int64_t r = 0; r < records_; ++r)
    if (!held[size_t(r)]) position_.push_back(uint32_t(r));
  InvertOrder();
  inverted_ = true;
}

// The order turned into its inverse by scattered stores, which the memory
// system overlaps, rather than by following cycles, a chain of loads each
// waiting for the one before (several times slower once the table outgrows
// the caches). A table larger than the memory a save may add is inverted a
// part at a time, each part waiting in the run file.
void Save::InvertOrder() {
  const size_t n = position_.size();
  const size_t most = size_t(std::max<int64_t>(1, Budget() / 4));
  if (n <= most) {
    std::vector<uint32_t> inverse(n);
    for (size_t i = 0; i < n; ++i) inverse[position_[i]] = uint32_t(i);
    position_.swap(inverse);
    return;
  }
  fs::File& run = RunFile();
  const int64_t at = records_ * 8;  // behind the digests
  std::vector<uint32_t> part(most);
  for (size_t first = 0; first < n; first += most) {
    const size_t count = std::min(most, n - first);
    for (size_t i = 0; i < n; ++i) {
      const size_t r = position_[i] - first;
      if (r < count) part[r] = uint32_t(i);
    }
    run.WriteAt(at + int64_t(first) * 4, part.data(), count * 4);
  }
  std::vector<uint32_t>().swap(part);
  run.ReadExact(at, position_.data(), n * 4);
}

fs::File& Save::RunFile() {
  if (!run_) run_ = fs::CreateFresh(runPath_);
  return *run_;
}

// A refused save hands the order it took over back as it was given: the
// inverse of the inverse, without the records it added.
void Save::GiveOrderBack() {
  if (!consumable_ || !taken_) return;
  if (inverted_) InvertPermutation(position_);
  position_.resize(givenSize_);
  consumable_->order = std::move(position_);
  taken_ = inverted_ = false;
}

// Window by window of the output, one sequential pass over the user file
// each: the blocks that hold a record of the window are read in file order
// and each such record copied to its place in the window.
void Save::WriteRecords() {
  const int64_t L = recordLength_;
  const int64_t perWindow = std::max<int64_t>(1, q_.windowBytes / L);
  if ((records_ + perWindow - 1) / perWindow > kFewPasses) return DistributeRecords();
  const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / L);
  const int64_t blocks = (records_ + perBlock - 1) / perBlock;
  Buffer window(std::min(perWindow, std::max<int64_t>(records_, 1)) * L);
  Buffer block(std::min(perBlock, std::max<int64_t>(records_, 1)) * L);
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

// Two passes for a file of many windows, both within the new file: the
// user file is read once, each record going with its place in its window
// to that window's part of the new file (through a small buffer a window);
// then each part is read back in blocks, its records put in their places
// and the window written over the parts already read (window w ends where
// part w ends at the latest, entries being longer than records), and the
// file cut to its length. So the records take the system's memory for one
// file only, as a copy's do. The digests go to the run file, in record
// order, and come back only when the old file must be looked at after the
// replace (LoadDigests).
void Save::DistributeRecords() {
  const int64_t L = recordLength_, entry = L + 4;
  // As much as gives every window's buffer a whole largest chunk, within
  // the bound: a smaller file touches less fresh memory.
  const int64_t buffers =
      q_.distributionBytes > 0
          ? q_.distributionBytes
          : std::clamp<int64_t>(int64_t(std::sqrt(1.25 * double(kLargestChunk + entry) *
                                                  double(records_ * L))),
                                int64_t(1) << 20, Budget());
  const int64_t perWindow =
      std::max<int64_t>(1, std::min(buffers, q_.windowBytes) / L);
  const int64_t windows = (records_ + perWindow - 1) / perWindow;
  // Each window's buffer goes to its part in whole chunks at chunk-aligned
  // places (what is left over waits for the next), so the system can keep
  // the new file's pages in large pieces; that decides most of the cost.
  const int64_t share = std::max<int64_t>(buffers / windows, 2 * entry);
  int64_t chunk = 4096;
  while (chunk * 2 <= std::min<int64_t>(share - entry, kLargestChunk)) chunk *= 2;
  const int64_t capacity = std::max(share, chunk + entry);
  const int64_t stride = (perWindow * entry + chunk - 1) / chunk * chunk;
  const int64_t perBlock = std::max<int64_t>(1, kPieceBytes / L);
  RunFile();
  digestsAt_ = 0;

  {
    Buffer buckets(windows * capacity);
    std::vector<int64_t> filled(size_t(windows), 0), written(size_t(windows), 0);
    Buffer block(std::min(perBlock, records_) * L);
    std::vector<uint64_t> digests;
    digests.reserve(size_t(perBlock));
    const RecordMask whole(L);
    // Writes the bucket's whole chunks (all of it when `all`), keeping the rest.
    auto flush = [&](int64_t w, bool all) {
      uint8_t* bucket = buckets.data() + w * capacity;
      int64_t& f = filled[size_t(w)];
      const int64_t bytes = all ? f : f / chunk * chunk;
      if (bytes == 0) return;
      sorted_->WriteAt(w * stride + written[size_t(w)], bucket, size_t(bytes));
      written[size_t(w)] += bytes;
      std::memmove(bucket, bucket + bytes, size_t(f - bytes));
      f -= bytes;
    };
    for (int64_t start = 0; start < records_; start += perBlock) {
      if (progress_.TerminationPending()) throw Refusal::kTerminated;
      const int64_t n = std::min(perBlock, records_ - start);
      // A file cut short under the pass is a change like any other.
      if (user_->ReadAt(start * L, block.data(), size_t(n * L)) != size_t(n * L))
        throw Refusal::kUserFileChanged;
      digests.clear();
      for (int64_t k = 0; k < n; ++k) {
        const uint8_t* rec = block.data() + k * L;
        const uint32_t p = position_[size_t(start + k)];
        const int64_t w = int64_t(p) / perWindow;
        const uint32_t slot = uint32_t(int64_t(p) - w * perWindow);
        if (filled[size_t(w)] + entry > capacity) flush(w, false);
        uint8_t* to = buckets.data() + w * capacity + filled[size_t(w)];
        std::memcpy(to, &slot, 4);
        std::memcpy(to + 4, rec, size_t(L));
        filled[size_t(w)] += entry;
        digests.push_back(whole.Digest(rec));
      }
      run_->WriteAt(digestsAt_ + start * 8, digests.data(), digests.size() * 8);
    }
    for (int64_t w = 0; w < windows; ++w) flush(w, true);
  }

  // Each part is read back in blocks, so only the window is held whole.
  const int64_t perPiece = std::max<int64_t>(1, kPieceBytes / entry);
  Buffer piece(std::min(perPiece, records_) * entry);
  Buffer window(std::min(perWindow, records_) * L);
  for (int64_t w = 0; w < windows; ++w) {
    if (progress_.TerminationPending()) throw Refusal::kTerminated;
    const int64_t first = w * perWindow, count = std::min(perWindow, records_ - first);
    for (int64_t done = 0; done < count; done += perPiece) {
      const int64_t n = std::min(perPiece, count - done);
      sorted_->ReadExact(w * stride + done * entry, piece.data(), size_t(n * entry));
      for (int64_t k = 0; k < n; ++k) {
        const uint8_t* from = piece.data() + k * entry;
        uint32_t slot;
        std::memcpy(&slot, from, 4);
        // Only another program writing to the new file could put a place
        // outside the window here.
        if (int64_t(slot) >= count)
          Throw(Fail::kRange, "sorted file changed under the save: " + tempPath_);
        std::memcpy(window.data() + int64_t(slot) * L, from + 4, size_t(L));
      }
    }
    sorted_->WriteAt(first * L, window.data(), size_t(count * L));
    sorted_->StartWriteback(first * L, count * L);
    for (int64_t k = 0; k < count; ++k) progress_.RecordStep(Phase::kSaveSorted, uint32_t(first + k));
  }
  sorted_->Truncate(records_ * L);
  result_.written = uint32_t(records_);
}

// The digests the distribution kept in the run file, for the look at the
// old file (by then the pass's buffers are gone).
void Save::LoadDigests() {
  if (digestsAt_ < 0) return;
  digests_.resize(size_t(records_));
  run_->ReadExact(digestsAt_, digests_.data(), digests_.size() * 8);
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
  // The old file as the pass found it has nothing to carry: the digests
  // are not even read back.
  if (stampTells_ && fs::StampOf(old) == *stamp_) {
    progress_.LateWritesCarried(0, 0);
    return;
  }
  LoadDigests();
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
  quietly([&] { RemoveRunFile(); });
}

void Save::RemoveRunFile() {
  if (!run_) return;
  run_->Close();
  run_.reset();
  fs::DeleteIfExists(runPath_);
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
  runPath_ = fs::BesideRealFile(userPath_, ".S$$");
  const std::string backupPath = fs::BesideRealFile(userPath_, ".BAK");

  bool replaced = false;
  std::optional<fs::KeptBackup> kept;
  std::optional<sig::HoldTermination> hold;
  try {
    user_ = fs::OpenExisting(userPath_, fs::Mode::kRead);
    if (!user_) throw Refusal::kUserFileMissing;
    Measure();
    PlanOutput();
    // The old backup goes at the replace: its cached pages are given back
    // now, for the new file's.
    fs::ReleaseCachedPages(backupPath, user_->Id());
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
    kept = fs::KeepBackupOf(userPath_, backupPath);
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
    RemoveRunFile();
  } catch (Refusal why) {
    if (kept) fs::DropKeptBackup(*kept);
    Abandon();
    GiveOrderBack();
    const bool namesFile = why == Refusal::kUserFileChanged || why == Refusal::kUserFileMissing;
    return Refuse(why, namesFile ? std::string_view(userPath_) : "");
  } catch (...) {
    if (!replaced) {
      if (kept) fs::DropKeptBackup(*kept);
      Abandon();
    } else {
      try {
        RemoveRunFile();
      } catch (...) {
      }
    }
    throw;
  }
  // The index lists record numbers of the old order.
  fs::DeleteIfExists(Path(".IDX"));
  progress_.Finished(Phase::kSaveSorted, result_.written);
  return result_;
}

}  // namespace

namespace {

// The view's order as the save takes it.
std::vector<uint32_t> SaveOrderOf(const std::vector<int32_t>& sortOrder) {
  std::vector<uint32_t> order;
  order.reserve(sortOrder.size());
  for (int32_t r : sortOrder) {
    // A negative entry can name no record; as a number past any end it is
    // refused like one.
    order.push_back(r < 0 ? UINT32_MAX : uint32_t(r));
  }
  return order;
}

}  // namespace

SaveSortedRequest SaveSortedRequestFor(const UserStore& s, std::string_view systemPath) {
  SaveSortedRequest q;
  q.base = s.base;
  q.systemPath = std::string(systemPath);
  q.order = SaveOrderOf(s.sortOrder);
  return q;
}

void TakeSortOrder(UserStore& s, SaveSortedRequest& q) {
  q.order = SaveOrderOf(s.sortOrder);
  std::vector<int32_t>().swap(s.sortOrder);
}

void ReturnSortOrder(UserStore& s, SaveSortedRequest& q) {
  s.sortOrder.assign(q.order.begin(), q.order.end());
  std::vector<uint32_t>().swap(q.order);
}

SaveSortedResult SaveSorted(const SaveSortedRequest& request, Progress& progress) {
  return Save(request, progress).Go();
}

SaveSortedResult SaveSorted(SaveSortedRequest&& request, Progress& progress) {
  return Save(request, progress, &request).Go();
}

}  // namespace tav::maint
