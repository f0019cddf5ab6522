#include "maintenance/restore_move.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "maintenance/node_check.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/le.h"
#include "platform/signals.h"
#include "userfile/user_record.h"
#include "userfile/user_store.h"

namespace tav::maint {
namespace {

constexpr int64_t kImage = UserRecord::kSize;
constexpr int kStatusOff = UserRecord::kStatusOff;
constexpr int kSlotOff = UserRecord::kLastReadSlotOff;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;
constexpr int16_t kTagged = 4;



class Move {
 public:
  Move(const RestoreInput& in, Progress& progress) : in_(in), progress_(progress) {}
  RestoreResult Go();

 private:
  std::string Path(const char* ext) const { return in_.base + ext; }
  // The purged-users file's temporary, beside the real file.
  std::string PrgSide() const { return fs::BesideRealFile(Path(".PRG"), ".P$$"); }
  RestoreResult Refuse(Refusal why, const std::string& detail) {
    result_.refused = why;
    progress_.Refused(why, detail);
    return result_;
  }
  void SplitPurgedFile(const PurgedFileInfo& info);
  // The user file's length once it is a whole number of records, its
  // records' slots read in the same state; nullopt when it stayed partial.
  std::optional<int64_t> WholeUserFile(fs::File& reader, fs::File& appender,
                                       std::vector<uint16_t>& slots);
  void Abandon() noexcept;

  const RestoreInput& in_;
  Progress& progress_;
  RestoreResult result_;
  int64_t userLength_ = 0;      // L of the user file
  std::vector<uint8_t> moved_;  // the moved records at the user file's stride
  bool anythingLeft_ = false;   // .P$$ holds records or a partial tail
  fs::FileId written_;          // the .P$$ written
};

// Reads the purged-users file once: tagged records into moved_, the others
// (and a partial tail, unchanged) into a fresh .P$$ at the file's own stride.
void Move::SplitPurgedFile(const PurgedFileInfo& info) {
  const int64_t stride = info.stride;
  fs::File prg(Path(".PRG"), fs::Mode::kRead);
  const int64_t length = prg.Length();
  const int64_t records = length / stride;
  const int64_t tail = length - records * stride;
  fs::File out = fs::CreateFresh(PrgSide());
  fs::SequentialWriter left(out, 0);
  const size_t copied = size_t(std::min(stride, userLength_));
  const int64_t perChunk = fs::RecordsPerChunk(stride);
  std::vector<uint8_t> block;
  std::vector<uint8_t> first;
  for (int64_t start = 0; start < records; start += perChunk) {
    const int64_t count = std::min(perChunk, records - start);
    block.resize(size_t(count * stride));
    prg.ReadExact(start * stride, block.data(), block.size());
    for (int64_t k = 0; k < count; ++k) {
      progress_.RecordStep(Phase::kRestoreMove, uint32_t(start + k));
      uint8_t* rec = block.data() + k * stride;
      if (int16_t(le::U16(rec + kStatusOff)) == kTagged) {
        const size_t at = moved_.size();
        moved_.resize(at + size_t(userLength_), 0);
        uint8_t* dst = moved_.data() + at;
        std::memcpy(dst, rec, copied);
        le::PutU16(dst + kStatusOff, 0);
        dst[kRecLen20Off] = uint8_t(userLength_ / 20);
        ++result_.moved;
      } else {
        // The first record declares the file's record length; whichever
        // record comes first now must declare the same one.
        if (left.End() == 0) rec[kRecLen20Off] = uint8_t(stride / 20);
        left.Put(rec, size_t(stride));
        ++result_.left;
      }
    }
  }
  if (tail > 0) {
    block.resize(size_t(tail));
    prg.ReadExact(records * stride, block.data(), block.size());
    left.Put(block.data(), block.size());
  }
  left.Drain();
  anythingLeft_ = left.End() > 0;
  if (result_.moved == 0) return;  // nothing will change: no need to flush
  out.Sync();
  if (std::optional<fs::FileOwnership> o = fs::OwnershipOf(Path(".PRG"))) fs::ApplyOwnership(out, *o);
  written_ = out.Id();
  out.Close();
}

std::optional<int64_t> Move::WholeUserFile(fs::File& reader, fs::File& appender,
                                           std::vector<uint16_t>& slots) {
  Clock* clock = in_.clock;
  const int64_t startMs = clock ? clock->MonotonicMs() : 0;
  std::vector<uint8_t> block;
  for (;;) {
    const int64_t length = appender.Length();
    if (length % userLength_ == 0) {
      // One pass over the slots of the file as it stands.
      const int64_t records = length / userLength_;
      slots.clear();
      slots.reserve(size_t(records));
      const int64_t perChunk = fs::RecordsPerChunk(userLength_);
      for (int64_t start = 0; start < records; start += perChunk) {
        const int64_t count = std::min(perChunk, records - start);
        block.resize(size_t(count * userLength_));
        reader.ReadExact(start * userLength_, block.data(), block.size());
        for (int64_t k = 0; k < count; ++k)
          slots.push_back(le::U16(block.data() + k * userLength_ + kSlotOff));
      }
      // A record the BBS appended during the pass holds a slot the pass
      // did not see: look again.
      if (appender.Length() == length) return length;
    }
    if (!clock || clock->MonotonicMs() - startMs >= kWholeRecordWaitMs) return std::nullopt;
    clock->SleepMs(kWholeRecordPollMs);
  }
}

// Removes what the move wrote before its append.
void Move::Abandon() noexcept {
  try {
    fs::DeleteIfExists(PrgSide());
  } catch (...) {
  }
}

RestoreResult Move::Go() {
  const std::string userPath = Path(".BBS"), prgPath = Path(".PRG");
  if (!fs::FileExists(userPath)) return Refuse(Refusal::kUserFileMissing, userPath);
  if (NodeOnLine(in_.systemPath)) return Refuse(Refusal::kNodeActive, "");
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userPath);
  if (!lock) return Refuse(Refusal::kBusy, userPath);

  const PurgedFileInfo info = InspectPurgedFile(prgPath);
  if (info.kind == PurgedFileInfo::Kind::kMissing) return Refuse(Refusal::kNoPurgedUsers, prgPath);
  if (info.kind == PurgedFileInfo::Kind::kUnusable) {
    result_.message = info.message;
    return Refuse(Refusal::kPurgedFileUnusable, info.message);
  }
  {
    UserStore probe;
    CountRecords(probe, userPath);
    userLength_ = probe.recordLength;
  }

  progress_.PhaseBegins(Phase::kRestoreMove);
  std::shared_ptr<void> hold;
  try {
    SplitPurgedFile(info);
    if (result_.moved == 0) {
      Abandon();
      return result_;
    }
    if (!anythingLeft_) fs::Delete(PrgSide());

    if (NodeOnLine(in_.systemPath)) throw Refusal::kNodeActive;
    if (progress_.TerminationPending()) throw Refusal::kTerminated;
    std::optional<fs::File> reader = fs::OpenExisting(userPath, fs::Mode::kRead);
    std::optional<fs::File> appender = fs::OpenExisting(userPath, fs::Mode::kAppend);
    if (!reader || !appender) throw Refusal::kUserFileMissing;
    std::vector<uint16_t> slots;
    const std::optional<int64_t> length = WholeUserFile(*reader, *appender, slots);
    if (!length) throw Refusal::kUserFileIncomplete;
    reader->Close();
    const std::vector<uint16_t> fresh = FreshSlotSequence(slots, result_.moved);
    for (size_t i = 0; i < fresh.size(); ++i)
      le::PutU16(moved_.data() + int64_t(i) * userLength_ + kSlotOff, fresh[i]);

    // Without a guard of the caller's, the platform's own holds them.
    if (in_.holdSignals)
      hold = in_.holdSignals();
    else
      hold = std::make_shared<sig::HoldTermination>();
    // One write at the end: a record the BBS appends at the same moment
    // lands before or after the moved ones, never among them.
    const int64_t at = appender->Append(moved_.data(), moved_.size());
    if (at % userLength_ != 0)
      Throw(Fail::kWrite, "restored records written off the record grid of " + userPath);
    appender->Sync();
    appender->Close();
  } catch (Refusal why) {
    Abandon();
    result_.moved = result_.left = 0;
    return Refuse(why, why == Refusal::kUserFileMissing || why == Refusal::kUserFileIncomplete
                           ? userPath
                           : "");
  } catch (...) {
    // Before the append every file is as it was once .P$$ is gone; after
    // it the moved records stand twice, in the user file and tagged in the
    // purged-users file, and .P$$ is of no further use either.
    Abandon();
    throw;
  }

  // The moved records stand in the user file: only now may they leave the
  // purged-users file, which is never without a complete version.
  if (anythingLeft_) {
    fs::RenameDurably(PrgSide(), prgPath, &written_);
  } else {
    fs::Delete(prgPath);
    fs::SyncDirectoryOf(prgPath);
  }
  fs::DeleteIfExists(Path(".IDX"));
  hold.reset();
  return result_;
}

}  // namespace

std::vector<uint16_t> FreshSlotSequence(const std::vector<uint16_t>& used, size_t count) {
  if (used.empty()) Throw(Fail::kInternal, "free slots of a file without records");
  // Slots are compared as signed 16-bit values: index i = value ^ 0x8000
  // runs from -32768 (index 0) to 32767 (index 65535).
  std::vector<bool> present(65536, false);
  int lo = 65535, hi = 0;
  for (uint16_t v : used) {
    const int i = v ^ 0x8000;
    present[size_t(i)] = true;
    lo = std::min(lo, i);
    hi = std::max(hi, i);
  }
  std::vector<uint16_t> out;
  out.reserve(count);
  // Every used index from lo up to p is used without a gap, so the walk of
  // the sorted slots finds its first gap at or after p.
  int p = lo;
  while (out.size() < count) {
    while (p < hi && present[size_t(p) + 1]) ++p;
    if (p < hi) {  // a gap below the largest slot: the slot just above p
      ++p;
      present[size_t(p)] = true;
      out.push_back(uint16_t(p ^ 0x8000));
    } else if (hi < 65535) {  // no gap: one above the largest
      p = ++hi;
      present[size_t(p)] = true;
      out.push_back(uint16_t(p ^ 0x8000));
    } else {
      // One above 32767 is 32768, the smallest value in signed order: the
      // next walk starts from it. With every value used it stays the answer.
      out.push_back(0x8000);
      if (!present[0]) {
        present[0] = true;
        lo = p = 0;
      }
    }
  }
  return out;
}

PurgedFileInfo InspectPurgedFile(std::string_view purgedHostPath) {
  PurgedFileInfo info;
  std::optional<fs::File> f = fs::OpenExisting(purgedHostPath, fs::Mode::kRead);
  if (!f) return info;
  const int64_t length = f->Length();
  if (length < kImage) return info;
  uint8_t first[kImage];
  f->ReadExact(0, first, size_t(kImage));
  f->Close();
  const int recLen20 = first[kRecLen20Off];
  const int64_t stride = int64_t(recLen20) * 20;
  if (stride < kImage) {
    info.kind = PurgedFileInfo::Kind::kUnusable;
    // Worded as start-up words a user file of that length.
    info.message = "User file " + std::string(purgedHostPath) + " has a record length of " +
                   std::to_string(stride) + " bytes (RecLen20 " + std::to_string(recLen20) +
                   "); at least 460 are needed.";
    if (recLen20 > 0) {
      try {
        UserStore probe;
        CountRecords(probe, purgedHostPath);
      } catch (const BadUserFile& b) {
        info.message = b.message;
      }
    }
    return info;
  }
  if (length < stride) return info;
  info.kind = PurgedFileInfo::Kind::kUsable;
  info.stride = stride;
  info.records = length / stride;
  return info;
}

RestoreResult MoveTaggedUsers(const RestoreInput& in, Progress& progress) {
  return Move(in, progress).Go();
}

}  // namespace tav::maint
