#include "maintenance/restore_move.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "maintenance/journal.h"
#include "maintenance/node_check.h"
#include "maintenance/purge.h"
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


// Which file a name stands for now; nullopt when none.
std::optional<fs::FileId> IdOf(const std::string& path) {
  std::optional<fs::File> f = fs::OpenExisting(path, fs::Mode::kRead);
  if (!f) return std::nullopt;
  return f->Id();
}

// Removes the move's .P$$ left over (reported), or what tav did not leave
// under its name.
void RemoveLeftover(const std::string& path, RepairNotes& notes) {
  switch (fs::JudgeLeftover(path)) {
    case fs::Leftover::kNone:
      return;
    case fs::Leftover::kRemoved:
      notes.Foreign(path);
      return;
    case fs::Leftover::kOurs:
      fs::Delete(path);
      notes.Removed(path, "restore");
      return;
  }
}

class Move {
 public:
  Move(const RestoreInput& in, Progress& progress) : in_(in), progress_(progress) {}
  RestoreResult Go();
  // Completes a move its journal describes when its append is whole, else
  // (and always with `undo`) undoes it; the caller holds the lock.
  static void Repair(const std::string& base, const Journal& j, RepairNotes& notes, bool undo);

 private:
  std::string Path(const char* ext) const { return in_.base + ext; }
  // The purged-users file's temporary, beside the real file.
  std::string PrgSide() const { return fs::BesideRealFile(Path(".PRG"), ".P$$"); }
  RestoreResult Refuse(Refusal why, const std::string& detail) {
    result_.refused = why;
    result_.detail = detail;
    progress_.Refused(why, detail);
    return result_;
  }
  // Reads the purged-users file once: the tagged records into moved_ and,
  // with `writeLeft`, the others into a fresh .P$$.
  void SplitPurgedFile(const PurgedFileInfo& info, bool writeLeft);
  // The user file's length once it is a whole number of records, its
  // records' slots read in the same state; nullopt when it stayed partial.
  std::optional<int64_t> WholeUserFile(fs::File& reader, fs::File& appender,
                                       std::vector<uint16_t>& slots);
  void StartJournal(int64_t userLength, const std::vector<uint16_t>& slots);
  void Abandon() noexcept;

  const RestoreInput& in_;
  Progress& progress_;
  RestoreResult result_;
  int64_t userLength_ = 0;      // L of the user file
  std::vector<uint8_t> moved_;  // the moved records at the user file's stride
  bool anythingLeft_ = false;   // .P$$ holds records or a partial tail
  fs::FileId written_;          // the .P$$ written
  int64_t prgLength_ = 0;       // the purged-users file's length as read
  int64_t prgStride_ = 0;
  bool journal_ = false;        // the journal may stand
};

// Reads the purged-users file once: tagged records into moved_, the others
// (and a partial tail, unchanged) into a fresh .P$$ at the file's own stride.
void Move::SplitPurgedFile(const PurgedFileInfo& info, bool writeLeft) {
  const int64_t stride = info.stride;
  prgStride_ = stride;
  fs::File prg(Path(".PRG"), fs::Mode::kRead);
  const int64_t length = prgLength_ = prg.Length();
  const int64_t records = length / stride;
  const int64_t tail = length - records * stride;
  std::optional<fs::File> out;
  std::optional<fs::SequentialWriter> left;
  if (writeLeft) {
    out = fs::CreateFresh(PrgSide());
    left.emplace(*out, 0);
  }
  int64_t leftBytes = 0;
  const size_t copied = size_t(std::min(stride, userLength_));
  const int64_t perChunk = fs::RecordsPerChunk(stride);
  std::vector<uint8_t> block;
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
        if (leftBytes == 0) rec[kRecLen20Off] = uint8_t(stride / 20);
        if (left) left->Put(rec, size_t(stride));
        leftBytes += stride;
        ++result_.left;
      }
    }
  }
  if (tail > 0 && left) {
    block.resize(size_t(tail));
    prg.ReadExact(records * stride, block.data(), block.size());
    left->Put(block.data(), block.size());
  }
  anythingLeft_ = leftBytes + tail > 0;
  if (!left) return;
  left->Drain();
  if (result_.moved == 0) return;  // nothing will change: no need to flush
  out->Sync();
  if (std::optional<fs::FileOwnership> o = fs::OwnershipOf(Path(".PRG"))) fs::ApplyOwnership(*out, *o);
  written_ = out->Id();
  out->Close();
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

// Written just before the append, the records left already flushed in
// .P$$ (the journal's directory flush makes that name stand too).
void Move::StartJournal(int64_t userLength, const std::vector<uint16_t>& slots) {
  Journal j;
  j.kind = Journal::Kind::kRestore;
  j.recordLength = userLength_;
  j.prgLength = prgLength_;
  j.prgStride = prgStride_;
  j.anythingLeft = anythingLeft_;
  j.left = written_;
  j.userLength = userLength;
  j.slots = slots;
  journal_ = true;
  WriteJournal(in_.base, j);
}

RestoreResult Move::Go() {
  const std::string userPath = Path(".BBS"), prgPath = Path(".PRG");
  if (!fs::FileExists(userPath)) return Refuse(Refusal::kUserFileMissing, userPath);
  if (NodeOnLine(in_.systemPath)) return Refuse(Refusal::kNodeActive, "");
  if (!progress_.ChecksPassed()) return Refuse(Refusal::kCalledOff, "");
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userPath);
  if (!lock) return Refuse(Refusal::kBusy, userPath);
  // An interrupted move or purge is put right before the files are read.
  RepairUnderLock(in_.base);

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
    SplitPurgedFile(info, true);
    if (result_.moved == 0) {
      Abandon();
      progress_.Finished(Phase::kRestoreMove, 0);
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
    StartJournal(*length, fresh);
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
    // Before the journal every file is as it was once .P$$ is gone. From
    // it on, an append that failed (in part or whole, or its flush) is
    // taken back: what of it reached the user file is cut off there, and
    // the moved users stay tagged in the purged-users file. What cannot be
    // undone now is left with the journal for the next start.
    if (!journal_) {
      Abandon();
      throw;
    }
    try {
      std::optional<Journal> j = TakeJournal(in_.base);
      if (j && j->kind == Journal::Kind::kRestore) {
        RepairContext quiet;
        RepairNotes notes(quiet);
        Repair(in_.base, *j, notes, true);
        RemoveJournal(in_.base);
      } else {
        Abandon();
      }
    } catch (...) {
    }
    throw;
  }

  // The moved records stand in the user file: only now may they leave the
  // purged-users file, which is never without a complete version. A
  // failure from here on leaves the journal: the next start completes the
  // move.
  if (anythingLeft_) {
    fs::RenameDurably(PrgSide(), prgPath, &written_);
  } else {
    fs::Delete(prgPath);
    fs::SyncDirectoryOf(prgPath);
  }
  fs::DeleteIfExists(Path(".IDX"));
  RemoveJournal(in_.base);
  hold.reset();
  progress_.Finished(Phase::kRestoreMove, result_.moved);
  return result_;
}

void Move::Repair(const std::string& base, const Journal& j, RepairNotes& notes, bool undo) {
  RestoreInput in;
  in.base = base;
  SilentProgress silent;
  Move m(in, silent);
  const std::string userPath = m.Path(".BBS"), prgPath = m.Path(".PRG"), left = m.PrgSide();
  // Is the purged-users file the one the move read, its moved users still
  // tagged in it? Told by what it holds, not by its inode (one freed by the
  // rename can come back as a later file's): the file the move left is
  // shorter, and holds none of them.
  const PurgedFileInfo info = InspectPurgedFile(prgPath);
  if (info.kind == PurgedFileInfo::Kind::kUsable && info.stride == j.prgStride &&
      fs::Length(prgPath) == j.prgLength) {
    m.userLength_ = j.recordLength;
    m.SplitPurgedFile(info, false);
  }
  const int64_t L = j.recordLength, n = int64_t(m.moved_.size());
  if (n == 0 || m.result_.moved != j.slots.size()) {
    // Replaced by what was left, or deleted with nothing left: the move
    // was done.
    RemoveLeftover(left, notes);
    fs::DeleteIfExists(m.Path(".IDX"));
    return;
  }
  for (size_t i = 0; i < j.slots.size(); ++i)
    le::PutU16(m.moved_.data() + int64_t(i) * L + kSlotOff, j.slots[i]);
  fs::File user(userPath, fs::Mode::kReadWrite);
  const int64_t length = user.Length();
  const int64_t extra = std::max<int64_t>(0, length - j.userLength);
  std::vector<uint8_t> there(size_t(std::min(extra, n)));
  user.ReadExact(j.userLength, there.data(), there.size());
  const int64_t same =
      std::mismatch(there.begin(), there.end(), m.moved_.begin()).first - there.begin();

  if (same == n && !undo) {
    // Whole: the move is completed.
    user.Close();
    if (j.anythingLeft) {
      const fs::Leftover l = fs::JudgeLeftover(left);
      if (l == fs::Leftover::kRemoved) notes.Foreign(left);
      const std::optional<fs::FileId> leftId =
          l == fs::Leftover::kOurs ? IdOf(left) : std::nullopt;
      fs::FileId written = j.left;
      if (!(leftId && *leftId == j.left)) {
        // Not the .P$$ the move wrote: made again from the purged-users
        // file, which still holds every record.
        m.moved_.clear();
        m.result_ = {};
        m.SplitPurgedFile(info, true);
        written = m.written_;
      }
      fs::RenameDurably(left, prgPath, &written);
      notes.PutInPlace(left, "restore");
    } else {
      fs::Delete(prgPath);
      fs::SyncDirectoryOf(prgPath);
    }
    fs::DeleteIfExists(m.Path(".IDX"));
    return;
  }
  // Undone: the bytes of the append that reached the user file go. They
  // are told by their content: all of what follows the old end, or a run
  // of the moved records' bytes followed by whole records the BBS appended
  // after them (moved down over them, so the grid holds).
  if (same > 0 && (same == extra || (extra - same) % L == 0)) {
    if (same < extra) {
      std::vector<uint8_t> after(size_t(extra - same));
      user.ReadExact(j.userLength + same, after.data(), after.size());
      user.WriteAt(j.userLength, after.data(), after.size());
      user.Sync();
    }
    user.Close();
    fs::TruncateTo(userPath, length - same);
  }
  RemoveLeftover(left, notes);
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

void RepairInterruptedMove(std::string_view base, const Journal& j, RepairNotes& notes) {
  const std::string b(base);
  Move::Repair(b, j, notes, false);
  notes.Removed(JournalPath(b), "restore");
  notes.WriteLog("", "");
  RemoveJournal(b);
}

}  // namespace tav::maint
