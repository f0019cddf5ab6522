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
  // Reads the purged-users file once: the first `gatherMax` tagged records
  // into moved_ (resumeAt_: the record after the last of them) and, with
  // `writeLeft`, the others into a fresh .P$$.
  void SplitPurgedFile(const PurgedFileInfo& info, bool writeLeft,
                       int64_t gatherMax = INT64_MAX);
  // The next chunk: from record `from` of the purged-users file on, past
  // `skip` tagged records, up to `max` tagged records into moved_ (made for
  // the user file); returns the record after the last one taken.
  int64_t Gather(int64_t from, int64_t skip, int64_t max);
  // Puts the next fresh slots into the records of moved_, in order.
  void PutSlots(FreshSlots& fresh);
  // Appends moved_ as one write and flushes it; returns where it landed.
  int64_t AppendChunk(fs::File& appender);
  // The move completed once every moved user stands in the user file: the
  // records left put in place as the purged-users file, the index deleted.
  void Complete(const Journal& j, const PurgedFileInfo& info, RepairNotes& notes);
  // The repair of a chunked move: the chunk the journal names found whole,
  // or what of it landed cut off, then the rest appended and the move
  // completed.
  static void RepairChunked(Move& m, const Journal& j, const PurgedFileInfo& info,
                            RepairNotes& notes);
  // The user file's length once it is a whole number of records, its
  // records' slots read in the same state; nullopt when it stayed partial.
  std::optional<int64_t> WholeUserFile(fs::File& reader, fs::File& appender,
                                       std::vector<bool>& usedSlots);
  Journal RestoreJournal() const;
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
  int64_t resumeAt_ = 0;        // see SplitPurgedFile
  bool journal_ = false;        // the journal may stand
  bool chunked_ = false;        // the move goes in more than one append
};

// One moved record as it goes to the user file: Status 0, the user file's
// record length; its slot is put in later.
void MakeMoved(std::vector<uint8_t>& moved, const uint8_t* rec, int64_t stride,
               int64_t userLength) {
  const size_t at = moved.size();
  moved.resize(at + size_t(userLength), 0);
  uint8_t* dst = moved.data() + at;
  std::memcpy(dst, rec, size_t(std::min(stride, userLength)));
  le::PutU16(dst + kStatusOff, 0);
  dst[kRecLen20Off] = uint8_t(userLength / 20);
}

// Reads the purged-users file once: tagged records into moved_, the others
// (and a partial tail, unchanged) into a fresh .P$$ at the file's own stride.
void Move::SplitPurgedFile(const PurgedFileInfo& info, bool writeLeft, int64_t gatherMax) {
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
  resumeAt_ = records;
  // Room for a bounded gathering at once: growing it would hold the old
  // and the new buffer together.
  if (gatherMax < INT64_MAX)
    moved_.reserve(size_t(std::min(gatherMax, records) * userLength_));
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
        if (int64_t(result_.moved) < gatherMax) {
          MakeMoved(moved_, rec, stride, userLength_);
          if (int64_t(result_.moved) + 1 == gatherMax) resumeAt_ = start + k + 1;
        }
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

int64_t Move::Gather(int64_t from, int64_t skip, int64_t max) {
  moved_.clear();
  fs::File prg(Path(".PRG"), fs::Mode::kRead);
  const int64_t stride = prgStride_;
  const int64_t records = prgLength_ / stride;
  const int64_t perChunk = fs::RecordsPerChunk(stride);
  std::vector<uint8_t> block;
  int64_t taken = 0;
  for (int64_t start = from; start < records; start += perChunk) {
    const int64_t count = std::min(perChunk, records - start);
    block.resize(size_t(count * stride));
    prg.ReadExact(start * stride, block.data(), block.size());
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t* rec = block.data() + k * stride;
      if (int16_t(le::U16(rec + kStatusOff)) != kTagged) continue;
      if (skip > 0) {
        --skip;
        continue;
      }
      MakeMoved(moved_, rec, stride, userLength_);
      if (++taken == max) return start + k + 1;
    }
  }
  return records;
}

// Marks the slots of the whole records of `f` from byte `from` (on the
// record grid) to `to` as used.
void MarkSlotsOf(fs::File& f, int64_t from, int64_t to, int64_t L, FreshSlots& fresh) {
  const int64_t perChunk = fs::RecordsPerChunk(L);
  std::vector<uint8_t> block;
  for (int64_t at = from; at + L <= to;) {
    const int64_t count = std::min(perChunk, (to - at) / L);
    block.resize(size_t(count * L));
    f.ReadExact(at, block.data(), block.size());
    for (int64_t k = 0; k < count; ++k) fresh.MarkUsed(le::U16(block.data() + k * L + kSlotOff));
    at += count * L;
  }
}

void Move::PutSlots(FreshSlots& fresh) {
  const int64_t n = int64_t(moved_.size()) / userLength_;
  for (int64_t i = 0; i < n; ++i) le::PutU16(moved_.data() + i * userLength_ + kSlotOff, fresh.Next());
}

int64_t Move::AppendChunk(fs::File& appender) {
  // One write: a record the BBS appends at the same moment lands before or
  // after the chunk, never inside it.
  const int64_t at = appender.AppendWhole(moved_.data(), moved_.size());
  if (at % userLength_ != 0)
    Throw(Fail::kWrite, "restored records written off the record grid of " + Path(".BBS"));
  appender.Sync();
  return at;
}

std::optional<int64_t> Move::WholeUserFile(fs::File& reader, fs::File& appender,
                                           std::vector<bool>& usedSlots) {
  Clock* clock = in_.clock;
  const int64_t startMs = clock ? clock->MonotonicMs() : 0;
  std::vector<uint8_t> block;
  for (;;) {
    const int64_t length = appender.Length();
    if (length % userLength_ == 0) {
      // One pass over the slots of the file as it stands.
      const int64_t records = length / userLength_;
      usedSlots.assign(65536, false);
      const int64_t perChunk = fs::RecordsPerChunk(userLength_);
      for (int64_t start = 0; start < records; start += perChunk) {
        const int64_t count = std::min(perChunk, records - start);
        block.resize(size_t(count * userLength_));
        reader.ReadExact(start * userLength_, block.data(), block.size());
        for (int64_t k = 0; k < count; ++k)
          usedSlots[le::U16(block.data() + k * userLength_ + kSlotOff)] = true;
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
// What every restore journal holds: the lengths and stride of the two files
// and what .P$$ has left.
Journal Move::RestoreJournal() const {
  Journal j;
  j.kind = Journal::Kind::kRestore;
  j.recordLength = userLength_;
  j.prgLength = prgLength_;
  j.prgStride = prgStride_;
  j.anythingLeft = anythingLeft_;
  j.left = written_;
  return j;
}

void Move::StartJournal(int64_t userLength, const std::vector<uint16_t>& slots) {
  Journal j = RestoreJournal();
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
  const int64_t perAppend = std::max<int64_t>(1, in_.appendLimit / userLength_);
  try {
    SplitPurgedFile(info, true, perAppend);
    chunked_ = int64_t(result_.moved) > perAppend;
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
    std::vector<bool> used;
    const std::optional<int64_t> length = WholeUserFile(*reader, *appender, used);
    if (!length) throw Refusal::kUserFileIncomplete;
    if (!chunked_) reader->Close();
    FreshSlots fresh(used);

    // Without a guard of the caller's, the platform's own holds them.
    if (in_.holdSignals)
      hold = in_.holdSignals();
    else
      hold = std::make_shared<sig::HoldTermination>();
    if (chunked_) {
      Journal j = RestoreJournal();
      // The slots the file held: the repair hands out the same fresh ones.
      j.usedSlots = used;
      j.movedCount = int64_t(result_.moved);
      j.chunkRecords = perAppend;
      j.userLength = *length;
      journal_ = true;
      WriteJournal(in_.base, j);
      const int64_t total = int64_t(result_.moved);
      int64_t done = 0, next = resumeAt_;
      PutSlots(fresh);
      for (;;) {
        const int64_t end = AppendChunk(*appender) + int64_t(moved_.size());
        done += int64_t(moved_.size()) / userLength_;
        if (done >= total) break;
        next = Gather(next, 0, perAppend);
        // Users the BBS added since hold slots the next chunk must not take.
        MarkSlotsOf(*reader, end, appender->Length(), userLength_, fresh);
        PutSlots(fresh);
      }
      moved_ = {};
      reader->Close();
    } else {
      std::vector<uint16_t> slots;
      slots.reserve(result_.moved);
      while (slots.size() < result_.moved) slots.push_back(fresh.Next());
      for (size_t i = 0; i < slots.size(); ++i)
        le::PutU16(moved_.data() + int64_t(i) * userLength_ + kSlotOff, slots[i]);
      StartJournal(*length, slots);
      // One write at the end: a record the BBS appends at the same moment
      // lands before or after the moved ones, never among them.
      const int64_t at = appender->Append(moved_.data(), moved_.size());
      if (at % userLength_ != 0)
        Throw(Fail::kWrite, "restored records written off the record grid of " + userPath);
      appender->Sync();
    }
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
    // Chunks already appended stay: the journal is left, and the next
    // start's repair takes back what of the failed chunk landed and
    // appends the rest.
    if (chunked_) throw;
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

void Move::Complete(const Journal& j, const PurgedFileInfo& info, RepairNotes& notes) {
  const std::string prgPath = Path(".PRG"), left = PrgSide();
  if (j.anythingLeft) {
    const fs::Leftover l = fs::JudgeLeftover(left);
    if (l == fs::Leftover::kRemoved) notes.Foreign(left);
    const std::optional<fs::FileId> leftId = l == fs::Leftover::kOurs ? IdOf(left) : std::nullopt;
    fs::FileId written = j.left;
    if (!(leftId && *leftId == j.left)) {
      // Not the .P$$ the move wrote: made again from the purged-users
      // file, which still holds every record.
      moved_.clear();
      result_ = {};
      SplitPurgedFile(info, true, 0);
      written = written_;
    }
    fs::RenameDurably(left, prgPath, &written);
    notes.PutInPlace(left, "restore");
  } else {
    fs::Delete(prgPath);
    fs::SyncDirectoryOf(prgPath);
  }
  fs::DeleteIfExists(Path(".IDX"));
}

// How many bytes of `want` stand in `f` from `at` on, `avail` bytes being
// there; read piece by piece so that a chunk is not held twice. With
// `slotsOf` (the record length) the slots of the records, from `at` on, are
// not compared.
int64_t MatchingPrefix(fs::File& f, int64_t at, int64_t avail, const std::vector<uint8_t>& want,
                       int64_t slotsOf = 0) {
  const int64_t n = std::min<int64_t>(avail, int64_t(want.size()));
  size_t size = fs::SequentialWriter::kChunk;
  if (slotsOf > 0) size = size_t(fs::RecordsPerChunk(slotsOf) * slotsOf);
  std::vector<uint8_t> piece(std::min<size_t>(size_t(std::max<int64_t>(n, 0)), size));
  for (int64_t done = 0; done < n;) {
    const size_t k = size_t(std::min<int64_t>(n - done, int64_t(piece.size())));
    f.ReadExact(at + done, piece.data(), k);
    for (int64_t r = 0; slotsOf > 0 && r * slotsOf < int64_t(k); ++r)
      for (int64_t b = r * slotsOf + kSlotOff; b < r * slotsOf + kSlotOff + 2 && b < int64_t(k); ++b)
        piece[size_t(b)] = want[size_t(done + b)];
    const auto diff = std::mismatch(piece.begin(), piece.begin() + ptrdiff_t(k),
                                    want.begin() + ptrdiff_t(done));
    if (diff.first != piece.begin() + ptrdiff_t(k)) return done + (diff.first - piece.begin());
    done += int64_t(k);
  }
  return std::max<int64_t>(n, 0);
}

// Takes out of the user file the `same` bytes of moved records at `from`
// (its length `length`) when whole records of the BBS's follow them: those
// move down over them, so the grid holds. Returns whether it cut.
bool CutMovedBytes(fs::File& user, const std::string& userPath, int64_t from, int64_t same,
                   int64_t length, int64_t L) {
  const int64_t extra = length - from;
  if (!(same > 0 && (same == extra || (extra - same) % L == 0))) return false;
  if (same < extra) {
    std::vector<uint8_t> after(size_t(extra - same));
    user.ReadExact(from + same, after.data(), after.size());
    user.WriteAt(from, after.data(), after.size());
    user.Sync();
  }
  user.Close();
  fs::TruncateTo(userPath, length - same);
  return true;
}

void Move::RepairChunked(Move& m, const Journal& j, const PurgedFileInfo& info,
                         RepairNotes& notes) {
  const std::string userPath = m.Path(".BBS");
  const int64_t L = j.recordLength, total = j.movedCount;
  int64_t done = 0;
  int64_t next = m.Gather(0, 0, j.chunkRecords);
  {
    // The chunks that landed, in order from the length the journal names:
    // each right after the one before or behind records the BBS appended
    // between them. They are told by their content but for the slots,
    // which the move chose around the BBS's users. The first one missing
    // or cut short ends the look.
    fs::File user(userPath, fs::Mode::kReadWrite);
    const int64_t length = user.Length();
    int64_t p = j.userLength;
    bool whole = true;
    while (whole && done < total) {
      whole = false;
      const int64_t n = int64_t(m.moved_.size());
      for (; p + L <= length; p += L) {
        if (MatchingPrefix(user, p, L, m.moved_, L) < L) continue;
        const int64_t same = MatchingPrefix(user, p, length - p, m.moved_, L);
        if (same == n) {
          whole = true;
          p += n;
          done += n / L;
          if (done < total) next = m.Gather(next, 0, j.chunkRecords);
        } else {
          CutMovedBytes(user, userPath, p, same, length, L);
        }
        break;
      }
    }
  }
  if (done < total) {
    // The rest appended as the move would have, with slots free of every
    // user the file holds now; a repair stopped here in turn is taken up
    // by the next one the same way.
    FreshSlots fresh(j.usedSlots);
    {
      fs::File reader(userPath, fs::Mode::kRead);
      MarkSlotsOf(reader, j.userLength, reader.Length(), L, fresh);
    }
    std::optional<fs::File> appender = fs::OpenExisting(userPath, fs::Mode::kAppend);
    if (!appender) Throw(Fail::kOpen, "cannot open " + userPath + " to complete a restore");
    m.PutSlots(fresh);
    for (;;) {
      m.AppendChunk(*appender);
      done += int64_t(m.moved_.size()) / L;
      if (done >= total) break;
      next = m.Gather(next, 0, j.chunkRecords);
      m.PutSlots(fresh);
    }
    appender->Close();
  }
  m.moved_ = {};
  m.Complete(j, info, notes);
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
  const bool original = info.kind == PurgedFileInfo::Kind::kUsable &&
                        info.stride == j.prgStride && fs::Length(prgPath) == j.prgLength;
  if (original) {
    m.userLength_ = j.recordLength;
    // A chunked move is read chunk by chunk below: here it is only counted.
    m.SplitPurgedFile(info, false, j.chunkRecords > 0 ? 0 : INT64_MAX);
  }
  const int64_t L = j.recordLength;
  const int64_t moved = j.chunkRecords > 0 ? j.movedCount : int64_t(j.slots.size());
  if (!original || m.result_.moved == 0 || int64_t(m.result_.moved) != moved) {
    // Replaced by what was left, or deleted with nothing left: the move
    // was done.
    notes.RemoveLeftover(left, "restore");
    fs::DeleteIfExists(m.Path(".IDX"));
    return;
  }
  if (j.chunkRecords > 0) {
    RepairChunked(m, j, info, notes);
    return;
  }
  const int64_t n = int64_t(m.moved_.size());
  for (size_t i = 0; i < j.slots.size(); ++i)
    le::PutU16(m.moved_.data() + int64_t(i) * L + kSlotOff, j.slots[i]);
  fs::File user(userPath, fs::Mode::kReadWrite);
  const int64_t length = user.Length();
  const int64_t extra = std::max<int64_t>(0, length - j.userLength);
  const int64_t same = MatchingPrefix(user, j.userLength, extra, m.moved_);

  if (same == n && !undo) {
    // Whole: the move is completed.
    user.Close();
    m.Complete(j, info, notes);
    return;
  }
  // Undone: the bytes of the append that reached the user file go. They
  // are told by their content: all of what follows the old end, or a run
  // of the moved records' bytes followed by whole records the BBS appended
  // after them (moved down over them, so the grid holds).
  if (extra > 0) CutMovedBytes(user, userPath, j.userLength, same, length, L);
  notes.RemoveLeftover(left, "restore");
}

}  // namespace

FreshSlots::FreshSlots(const std::vector<bool>& usedValues) : present_(65536, false) {
  // Slots are compared as signed 16-bit values: index i = value ^ 0x8000
  // runs from -32768 (index 0) to 32767 (index 65535).
  for (size_t v = 0; v < usedValues.size() && v < 65536; ++v) {
    if (!usedValues[v]) continue;
    const int i = int(v) ^ 0x8000;
    present_[size_t(i)] = true;
    lo_ = std::min(lo_, i);
    hi_ = std::max(hi_, i);
  }
  if (hi_ < lo_) Throw(Fail::kInternal, "free slots of a file without records");
  p_ = lo_;
}

void FreshSlots::MarkUsed(uint16_t value) {
  const int i = value ^ 0x8000;
  present_[size_t(i)] = true;
  hi_ = std::max(hi_, i);
}

uint16_t FreshSlots::Next() {
  // Every used index from lo up to p is used without a gap, so the walk of
  // the sorted slots finds its first gap at or after p.
  while (p_ < hi_ && present_[size_t(p_) + 1]) ++p_;
  if (p_ < hi_) {  // a gap below the largest slot: the slot just above p
    ++p_;
    present_[size_t(p_)] = true;
    return uint16_t(p_ ^ 0x8000);
  }
  if (hi_ < 65535) {  // no gap: one above the largest
    p_ = ++hi_;
    present_[size_t(p_)] = true;
    return uint16_t(p_ ^ 0x8000);
  }
  // One above 32767 is 32768, the smallest value in signed order: the next
  // walk starts from it. With every value used it stays the answer.
  if (!present_[0]) {
    present_[0] = true;
    lo_ = p_ = 0;
  }
  return 0x8000;
}

std::vector<uint16_t> FreshSlotSequence(const std::vector<uint16_t>& used, size_t count) {
  std::vector<bool> values(65536, false);
  for (uint16_t v : used) values[v] = true;
  FreshSlots fresh(values);
  std::vector<uint16_t> out;
  out.reserve(count);
  while (out.size() < count) out.push_back(fresh.Next());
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
