#include "maintenance/purge.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "maintenance/last_read.h"
#include "maintenance/tag_files.h"
#include "maintenance/node_check.h"
#include "userfile/user_store_state.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/le.h"
#include "platform/signals.h"

namespace tav::maint {
namespace {

constexpr int kImage = UserRecord::kSize;
constexpr int kStatusOff = UserRecord::kStatusOff;
constexpr int kExtOffsetOff = UserRecord::kExtOffsetOff;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;
constexpr int kSlotOff = UserRecord::kLastReadSlotOff;
constexpr size_t kMaxEntryText = 166;          // length word of the longest valid entry
constexpr int64_t kMaxNewOffset = 2147483647;  // ExtOffset is a signed 32-bit field

// A number in a text, with the blank that stands before it.
std::string Number(int64_t v) { return std::to_string(v).insert(0, 1, ' '); }

// The name as the log and the batch list show it: cut at its first NUL,
// padded with blanks to 36.
void SetListName(std::string& out, const uint8_t* rec) {
  const char* p = reinterpret_cast<const char*>(rec + UserRecord::kNameOff);
  out.assign(p, strnlen(p, UserRecord::kNameWidth));
  out.resize(UserRecord::kNameWidth, ' ');
}

// Day numbers of calendar dates, for whole-day differences.
int64_t DayNumber(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  // Counted from the first of the month, so a day past the month's end
  // (31 February) still counts as a plain number of days.
  return (sys_days{std::chrono::year{year} / std::chrono::month{month} / 1} + days{int(day) - 1})
      .time_since_epoch()
      .count();
}

// The day number of a stamp's date; nullopt when it holds none (day 0,
// month 0 or 13-15).
std::optional<int64_t> StampDay(uint32_t stamp) {
  const unsigned date = stamp & 0xFFFF;
  const unsigned d = date & 0x1F, m = (date >> 5) & 0xF;
  if (d == 0 || m == 0 || m > 12) return std::nullopt;
  return DayNumber(int(date >> 9) + 1980, m, d);
}

int64_t TodayNumber(const LocalTime& today) {
  return DayNumber(today.year, unsigned(today.month), unsigned(today.day));
}

// What purges a record: nothing, its deleted flag, or one of the three
// threshold rules of class slot `slot`.
enum class Rule { kKeep, kDeleted, kCallsAndDays, kCalls, kDays };
struct Ruling {
  Rule rule = Rule::kKeep;
  size_t slot = 0;
};

Ruling Decide(int16_t status, uint16_t priv, uint16_t calls, uint32_t lastCall,
              int64_t recordNumber, const std::vector<PurgeClass>& classes, int64_t today) {
  // The first record carries the file's record length: a user file is never
  // left empty.
  if (recordNumber == 0) return {};
  if (status == 1) return {Rule::kDeleted};
  // Permanent (2), tagged (4) and every other value are left alone.
  if (status != 0) return {};
  const auto slot = std::find_if(classes.begin(), classes.end(),
                                 [&](const PurgeClass& c) { return c.level == priv; });
  if (slot == classes.end() || slot->flag == 0) return {};
  const size_t i = size_t(slot - classes.begin());
  const int64_t c = calls;  // unsigned 16-bit: 40,000 calls are many
  const int64_t tc = slot->calls, td = slot->days;
  const std::optional<int64_t> then = StampDay(lastCall);
  // An unknown date is older than any threshold; one in the future is never old.
  const bool old = td > 0 && (!then || today - *then >= td);
  if (tc > 0 && td > 0 && c <= tc && old) return {Rule::kCallsAndDays, i};
  if (tc > 0 && c <= tc) return {Rule::kCalls, i};
  if (old) return {Rule::kDays, i};
  return {};
}

const char kDeletedReason[] = " Deleted flag set.";

std::string ReasonText(Rule rule, const PurgeClass& c) {
  switch (rule) {
    case Rule::kDeleted:
      return kDeletedReason;
    case Rule::kCallsAndDays:
      return " Calls less than" + Number(c.calls) + " and days less than" + Number(c.days) + ".";
    case Rule::kCalls:
      return " Calls less than" + Number(c.calls) + ".";
    case Rule::kDays:
      return " Days less than" + Number(c.days) + ".";
    case Rule::kKeep:
      break;
  }
  return {};
}

using Sink = fs::SequentialWriter;

// Reads entries of the old description file, at most one read each. A
// compacted file lists its entries in record order, so an entry after the
// previous one is read with a window of the bytes that follow; one elsewhere
// is read alone (its header and the longest text in one read).
class EntryReader {
 public:
  EntryReader(fs::File& f, int64_t fileLength) : f_(f), fileLength_(fileLength) {}
  // Up to n bytes at `off`; the count got (short at the end of the file).
  size_t Read(int64_t off, uint8_t* out, size_t n) {
    const int64_t end = start_ + int64_t(window_.size());
    if (off < start_ || off >= end || (off + int64_t(n) > end && end < fileLength_)) {
      if (off < last_) {
        last_ = off;
        return f_.ReadAt(off, out, n);
      }
      window_.resize(kWindow);
      window_.resize(f_.ReadAt(off, window_.data(), kWindow));
      start_ = off;
    }
    last_ = off;
    const size_t got = std::min(n, size_t(start_ + int64_t(window_.size()) - off));
    std::memcpy(out, window_.data() + (off - start_), got);
    return got;
  }

 private:
  static constexpr size_t kWindow = size_t(1) << 16;
  fs::File& f_;
  int64_t fileLength_;
  std::vector<uint8_t> window_;
  int64_t start_ = 0, last_ = 0;
};

// Renames a new description file left by a run that stopped between the two
// replaces over the description file. The caller holds the lock. Only a
// plain file of this account is taken; anything else under that name (a
// link, a second name of another file) was not left by tav and goes.
RepairOutcome RepairLocked(const std::string& base) {
  const std::string ext = base + ".EXT";
  const std::string fresh = fs::BesideRealFile(ext, ".E$$");
  const fs::Leftover left = fs::JudgeLeftover(fresh);
  if (left == fs::Leftover::kRemoved) return RepairOutcome::kRemovedForeign;
  if (left == fs::Leftover::kNone || fs::FileExists(fs::BesideRealFile(base + ".BBS", ".U$$")))
    return RepairOutcome::kNothingToDo;
  if (fs::FileExists(ext))
    fs::ReplaceWithBackup(ext, fresh, fs::BesideRealFile(ext, ".EXB"));
  else
    fs::RenameDurably(fresh, ext);
  return RepairOutcome::kRepaired;
}

// One purge run: the files it holds and what it must undo when it fails
// before the user file is replaced.
class Run {
 public:
  Run(const PurgeInput& in, MaintenanceLog& log, Progress& progress)
      : in_(in), log_(log), progress_(progress) {}
  PurgeResult Go();

 private:
  std::string Path(const char* ext) const { return in_.base + ext; }
  // Temporaries and backups, beside the real files they replace.
  std::string UserSide(const char* ext) const { return fs::BesideRealFile(userPath_, ext); }
  std::string DescSide(const char* ext) const { return fs::BesideRealFile(Path(".EXT"), ext); }
  std::string PrgSide() const { return fs::BesideRealFile(Path(".PRG"), ".P$$"); }
  void OpenPurgedFile();
  void WidenPurgedFile();
  void CarryLateAppends(fs::File& old);
  void StartPurgedFile();
  void Pass();
  void Purged(const uint8_t* src);
  void Kept(uint8_t* rec);
  void OpenDescriptions();
  void FlushAll();
  void Abandon() noexcept;
  PurgeResult Refuse(Refusal why, const std::string& detail);

  const PurgeInput& in_;
  MaintenanceLog& log_;
  Progress& progress_;
  std::string userPath_;
  PurgeResult result_;

  // The user file.
  std::optional<fs::File> user_;
  int64_t recordLength_ = 0;
  int64_t records_ = 0;
  int64_t tail_ = 0;  // bytes of a partial trailing record
  std::optional<fs::FileStamp> stamp_;

  // The new user file.
  std::optional<fs::File> newUser_;
  std::unique_ptr<Sink> newUserOut_;

  // The purged-users file.
  bool prgExisted_ = false, prgCreated_ = false, prgStarted_ = false;
  int64_t prgStartLength_ = 0;  // its length before this run wrote to it
  int64_t prgBoundary_ = 0;     // the last whole-record boundary: appends start here
  int64_t prgStride_ = 0;
  int64_t prgRecords_ = 0;   // whole records before this run
  std::string prgTornTail_;  // bytes past the boundary, put back on failure
  std::optional<fs::File> prg_;
  std::unique_ptr<Sink> prgOut_;

  // The description files.
  bool descExists_ = false, descOpen_ = false;
  int64_t oldDescLength_ = 0;
  std::optional<fs::File> desc_;
  std::unique_ptr<EntryReader> entries_;
  std::optional<fs::File> newDesc_;
  std::unique_ptr<Sink> newDescOut_;

  // Slots: purged ones in purge order (once each), and those kept records hold.
  std::vector<uint8_t> purgedImage_;  // the record being purged, at the purged-users stride
  std::vector<uint16_t> purgedSlots_;
  std::unique_ptr<std::bitset<65536>> purgedSeen_ = std::make_unique<std::bitset<65536>>();
  std::unique_ptr<std::bitset<65536>> keptSlots_ = std::make_unique<std::bitset<65536>>();
};

PurgeResult Run::Refuse(Refusal why, const std::string& detail) {
  result_.refused = why;
  progress_.Refused(why, detail);
  return result_;
}

// Learns the purged-users file's stride and where appends start, and stops
// on a first record that declares no usable length before anything is written.
void Run::OpenPurgedFile() {
  const std::string prg = Path(".PRG");
  prgExisted_ = fs::FileExists(prg);
  prgStride_ = recordLength_;
  if (!prgExisted_) return;
  fs::File f(prg, fs::Mode::kRead);
  prgStartLength_ = f.Length();
  if (prgStartLength_ >= kImage) {
    uint8_t first[kImage];
    f.ReadExact(0, first, kImage);
    prgStride_ = int64_t(first[kRecLen20Off]) * 20;
    if (prgStride_ < kImage)
      Throw(Fail::kRecordLength, "purged-users file " + prg + " declares a record length of " +
                                     std::to_string(prgStride_) + " bytes");
  } else {
    prgStride_ = recordLength_;  // not one whole record: nothing to keep in step with
  }
  prgRecords_ = prgStartLength_ / prgStride_;
  prgBoundary_ = prgRecords_ * prgStride_;
  prgTornTail_.resize(size_t(prgStartLength_ - prgBoundary_));
  if (!prgTornTail_.empty()) f.ReadExact(prgBoundary_, prgTornTail_.data(), prgTornTail_.size());
  if (prgRecords_ == 0) prgStride_ = recordLength_;
}

// A purged-users file narrower than the user file is first rewritten at the
// user file's stride, its old records zero-filled, so that no byte of a
// purged record is cut. The widening stands even if the run fails later.
void Run::WidenPurgedFile() {
  const std::string prg = Path(".PRG"), wide = PrgSide();
  fs::FileId written;
  {
    fs::File old(prg, fs::Mode::kRead);
    fs::File out = fs::CreateFresh(wide);
    Sink sink(out, 0);
    std::vector<uint8_t> rec(static_cast<size_t>(recordLength_));
    for (int64_t i = 0; i < prgRecords_; ++i) {
      std::fill(rec.begin(), rec.end(), 0);
      old.ReadExact(i * prgStride_, rec.data(), size_t(prgStride_));
      rec[kRecLen20Off] = uint8_t(recordLength_ / 20);
      sink.Put(rec.data(), rec.size());
    }
    sink.Drain();
    out.Sync();
    if (std::optional<fs::FileOwnership> o = fs::OwnershipOf(prg)) fs::ApplyOwnership(out, *o);
    written = out.Id();
  }
  // The widened file stands from the rename on: a failure of the directory
  // flush after it must cut back to the widened length, not the old one.
  fs::Rename(wide, prg, &written);
  prgStride_ = recordLength_;
  prgBoundary_ = prgStartLength_ = prgRecords_ * prgStride_;
  prgTornTail_.clear();
  fs::SyncDirectoryOf(prg);
}

// A user the host appended between the last look and the rename went to
// the old file (now the backup); the replace takes its flushes of the
// directory, so that is not rare. Such bytes go to the end of the new file
// in the order they came. The description file is compacted without their
// entries, so a whole record carried over points at none.
void Run::CarryLateAppends(fs::File& old) {
  const int64_t grown = old.Length() - stamp_->size;
  if (grown <= 0) return;
  const int64_t from = records_ * recordLength_;  // the old tail, then the new bytes
  std::vector<uint8_t> carry(size_t(tail_ + grown));
  old.ReadExact(from, carry.data(), carry.size());
  for (int64_t at = 0; at + recordLength_ <= int64_t(carry.size()); at += recordLength_)
    if (at + kExtOffsetOff >= tail_) le::PutU32(&carry[size_t(at + kExtOffsetOff)], 0);
  fs::File now(userPath_, fs::Mode::kAppend);
  now.Append(carry.data() + tail_, size_t(grown));
  now.Sync();
}

void Run::StartPurgedFile() {
  prgStarted_ = true;
  const std::string prg = Path(".PRG");
  if (prgExisted_) {
    if (prgRecords_ > 0 && prgStride_ < recordLength_) WidenPurgedFile();
    prg_.emplace(prg, fs::Mode::kReadWrite);
  } else {
    std::optional<fs::File> f = fs::File::CreateNew(prg, fs::Mode::kReadWrite);
    if (!f) Throw(Fail::kOpen, "purged-users file appeared during the purge: " + prg);
    prg_ = std::move(f);
    prgCreated_ = true;
    // A purged-users file the purge creates belongs with the user file
    // (its permissions without execute bits).
    if (std::optional<fs::FileOwnership> o = fs::OwnershipOf(userPath_)) {
      o->mode &= 0666;
      fs::ApplyOwnership(*prg_, *o);
    }
  }
  prgOut_ = std::make_unique<Sink>(*prg_, prgBoundary_);
}

void Run::OpenDescriptions() {
  descOpen_ = true;
  desc_.emplace(Path(".EXT"), fs::Mode::kRead);
  oldDescLength_ = desc_->Length();
  entries_ = std::make_unique<EntryReader>(*desc_, oldDescLength_);
  newDesc_ = fs::CreateFresh(DescSide(".E$$"));
  newDescOut_ = std::make_unique<Sink>(*newDesc_, 0);
  newDescOut_->Put("C!", 2);
}

void Run::Purged(const uint8_t* src) {
  std::vector<uint8_t>& rec = purgedImage_;
  rec.assign(src, src + recordLength_);
  le::PutU16(&rec[kStatusOff], 1);
  le::PutU32(&rec[kExtOffsetOff], 0);
  if (!prgStarted_) StartPurgedFile();
  const size_t stride = size_t(prgStride_);
  if (stride != rec.size()) {
    rec.resize(stride, 0);  // wider purged-users file: zero-filled to its stride
    rec[kRecLen20Off] = uint8_t(stride / 20);
  }
  // The first record of a file declares the file's record length.
  if (prgOut_->End() == 0) rec[kRecLen20Off] = uint8_t(stride / 20);
  prgOut_->Put(rec.data(), rec.size());

  ++result_.purged;
  const uint16_t slot = le::U16(&rec[kSlotOff]);
  if (slot > 0 && !purgedSeen_->test(slot)) {
    purgedSeen_->set(slot);
    purgedSlots_.push_back(slot);
  }
}

void Run::Kept(uint8_t* rec) {
  const uint16_t slot = le::U16(&rec[kSlotOff]);
  keptSlots_->set(slot);
  const int32_t ext = int32_t(le::U32(&rec[kExtOffsetOff]));
  if (ext > 0 && descExists_) {
    if (!descOpen_) OpenDescriptions();
    // An entry that does not fit in the file is invalid.
    uint8_t entry[4 + kMaxEntryText];
    const size_t got = entries_->Read(ext, entry, sizeof entry);
    const size_t n = got >= 4 ? le::U16(entry + 2) : 0;
    if (got >= 4 && n >= 1 && n <= kMaxEntryText && got >= 4 + n && le::U16(entry) == slot) {
      const int64_t at = newDescOut_->End();
      if (at > kMaxNewOffset)
        Throw(Fail::kRange, "the new description file outgrows its 32-bit offsets");
      le::PutU32(&rec[kExtOffsetOff], uint32_t(at));
      newDescOut_->Put(entry, 4 + n);
    } else {
      le::PutU32(&rec[kExtOffsetOff], 0);
    }
  }
  newUserOut_->Put(rec, size_t(recordLength_));
}

void Run::Pass() {
  progress_.PhaseBegins(Phase::kPurge);
  const int64_t perChunk = fs::RecordsPerChunk(recordLength_);
  std::vector<uint8_t> block(size_t(perChunk * recordLength_));
  purgedImage_.reserve(255 * 20);
  // The reason texts, made once per run.
  const int64_t today = TodayNumber(in_.today);
  const std::string deleted = kDeletedReason;
  std::vector<std::array<std::string, 3>> reasons;
  for (const PurgeClass& c : in_.classes)
    reasons.push_back({ReasonText(Rule::kCallsAndDays, c), ReasonText(Rule::kCalls, c),
                       ReasonText(Rule::kDays, c)});
  std::string line;  // name and reason of a purged record
  for (int64_t first = 0; first < records_; first += perChunk) {
    const int64_t count = std::min(perChunk, records_ - first);
    user_->ReadExact(first * recordLength_, block.data(), size_t(count * recordLength_));
    for (int64_t k = 0; k < count; ++k) {
      const int64_t number = first + k;
      if (progress_.TerminationPending()) throw Refusal::kTerminated;
      progress_.RecordStep(Phase::kPurge, uint32_t(number));
      uint8_t* src = block.data() + k * recordLength_;
      const Ruling r =
          Decide(int16_t(le::U16(src + kStatusOff)), le::U16(src + UserRecord::kPrivOff),
                 le::U16(src + UserRecord::kCallTotOff), le::U32(src + UserRecord::kLCallOff),
                 number, in_.classes, today);
      if (r.rule == Rule::kKeep) {
        Kept(src);
        continue;
      }
      const std::string& reason = r.rule == Rule::kDeleted        ? deleted
                                  : r.rule == Rule::kCallsAndDays ? reasons[r.slot][0]
                                  : r.rule == Rule::kCalls        ? reasons[r.slot][1]
                                                                  : reasons[r.slot][2];
      SetListName(line, src);
      progress_.RecordPurged(line, reason);
      line += reason;
      log_.WriteLine('!', line);
      Purged(src);
    }
  }
  // A partial trailing record is carried over unchanged.
  if (tail_ > 0) {
    std::vector<uint8_t> t(static_cast<size_t>(tail_));
    user_->ReadExact(records_ * recordLength_, t.data(), t.size());
    newUserOut_->Put(t.data(), t.size());
  }
}

void Run::FlushAll() {
  newUserOut_->Drain();
  newUser_->Sync();
  if (prgOut_) {
    prgOut_->Drain();
    prg_->Sync();
    // A torn last record is written over; when the file held no whole
    // record it can be longer than what was written, and its rest would
    // stand as a stray partial record after the purged ones.
    if (prgStartLength_ > prgOut_->End()) fs::TruncateTo(Path(".PRG"), prgOut_->End());
  }
  if (newDescOut_) {
    newDescOut_->Drain();
    newDesc_->Sync();
  }
  log_.Flush();
}

// Leaves every file as it was before the run: temporaries removed (the new
// description file first, so that no new description file ever stands alone
// for the next run to take as finished), the purged-users file cut back.
void Run::Abandon() noexcept {
  auto quietly = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
  prgOut_.reset();
  newDescOut_.reset();
  newUserOut_.reset();
  quietly([&] {
    if (newDesc_) newDesc_->Close();
  });
  quietly([&] {
    if (desc_) desc_->Close();
  });
  quietly([&] {
    if (newUser_) newUser_->Close();
  });
  quietly([&] {
    if (user_) user_->Close();
  });
  quietly([&] { fs::DeleteIfExists(DescSide(".E$$")); });
  quietly([&] { fs::DeleteIfExists(UserSide(".U$$")); });
  quietly([&] { fs::DeleteIfExists(PrgSide()); });
  if (prgStarted_) {
    quietly([&] {
      if (prg_) prg_->Close();
    });
    quietly([&] {
      const std::string prg = Path(".PRG");
      if (prgCreated_) {
        fs::DeleteIfExists(prg);
        return;
      }
      if (!prgTornTail_.empty()) {
        fs::File f(prg, fs::Mode::kReadWrite);
        f.WriteAt(prgBoundary_, prgTornTail_.data(), prgTornTail_.size());
      }
      fs::TruncateTo(prg, prgStartLength_);
    });
  }
}

PurgeResult Run::Go() {
  userPath_ = Path(".BBS");
  if (!fs::FileExists(userPath_)) return Refuse(Refusal::kUserFileMissing, userPath_);
  if (NodeOnLine(in_.systemPath)) return Refuse(Refusal::kNodeActive, "");
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userPath_);
  if (!lock) return Refuse(Refusal::kBusy, userPath_);

  RepairLocked(in_.base);
  for (const std::string& stale : {DescSide(".E$$"), UserSide(".U$$"), PrgSide()})
    fs::DeleteIfExists(stale);

  // The record length from the first record; the count from the length.
  user_.emplace(userPath_, fs::Mode::kRead);
  stamp_ = fs::StampOf(userPath_);
  const int64_t length = user_->Length();
  uint8_t first[kImage];
  if (length < kImage)
    Throw(Fail::kRecordLength, "user file shorter than one record: " + userPath_);
  user_->ReadExact(0, first, kImage);
  recordLength_ = int64_t(first[kRecLen20Off]) * 20;
  if (recordLength_ < kImage || length < recordLength_)
    Throw(Fail::kRecordLength, "user file without a usable record length: " + userPath_);
  records_ = length / recordLength_;
  tail_ = length - records_ * recordLength_;
  descExists_ = fs::FileExists(Path(".EXT"));

  bool userReplaced = false;
  std::optional<sig::HoldTermination> hold;
  try {
    OpenPurgedFile();
    newUser_ = fs::CreateFresh(UserSide(".U$$"));
    newUserOut_ = std::make_unique<Sink>(*newUser_, 0);
    log_.WriteLine('+', "");
    log_.WriteLine('+', "Begin, purging user base.");
    log_.Flush();

    Pass();
    FlushAll();
    if (desc_) desc_->Close();
    user_->Close();

    std::optional<fs::File> old;
    if (result_.purged > 0) {
      // The old file stays open through the replace, for what is appended
      // to it after the last look.
      old = fs::OpenExisting(userPath_, fs::Mode::kRead);
      if (!old) throw Refusal::kUserFileChanged;
      // The last look before the replace: a node that came on line or a
      // change to the user file under the pass abandons the run.
      if (NodeOnLine(in_.systemPath)) throw Refusal::kNodeActive;
      if (fs::StampOf(userPath_) != stamp_) throw Refusal::kUserFileChanged;
      if (progress_.TerminationPending()) throw Refusal::kTerminated;
      if (newUser_) newUser_->Close();
      if (newDesc_) newDesc_->Close();
      if (prg_) prg_->Close();

      hold.emplace();
      const fs::FileId written = newUser_->Id();
      fs::ReplaceWithBackup(userPath_, UserSide(".U$$"), UserSide(".BAK"), &written);
      userReplaced = true;
      CarryLateAppends(*old);
    }
  } catch (Refusal why) {
    Abandon();
    return Refuse(why, why == Refusal::kUserFileChanged ? userPath_ : "");
  } catch (...) {
    // A replace can fail after its rename (flushing the directory): the new
    // user file then stands, and the new description file belongs to it.
    if (!userReplaced && fs::FileExists(UserSide(".U$$"))) Abandon();
    throw;
  }

  if (result_.purged > 0) {
    if (descOpen_) {
      const std::string ext = Path(".EXT");
      const fs::FileId written = newDesc_->Id();
      if (fs::FileExists(ext))
        fs::ReplaceWithBackup(ext, DescSide(".E$$"), DescSide(".EXB"), &written);
      else
        fs::RenameDurably(DescSide(".E$$"), ext, &written);
      result_.descriptionReplaced = true;
    }
    fs::DeleteIfExists(Path(".IDX"));
  } else {
    if (newUser_) newUser_->Close();
    if (newDesc_) newDesc_->Close();
    fs::DeleteIfExists(DescSide(".E$$"));
    fs::DeleteIfExists(UserSide(".U$$"));
  }
  // No kept record points into a description file that was never read or
  // holds no entry.
  if (fs::FileExists(Path(".EXT")) && (!descOpen_ || oldDescLength_ < 3)) {
    fs::Delete(Path(".EXT"));
    result_.descriptionDeleted = true;
  }

  // Slots still held by a kept record stay (slots are shared beyond 65,535 users).
  for (uint16_t s : purgedSlots_)
    if (!keptSlots_->test(s)) result_.clearedSlots.push_back(s);
  if (!result_.clearedSlots.empty()) {
    ClearLastReadPointers(in_.messageAreaFile, result_.clearedSlots, progress_);
    progress_.PhaseBegins(Phase::kTagFiles);
    DeleteTagFiles(in_.tagDirectory, result_.clearedSlots);
  }

  if (in_.report) in_.report(result_);
  log_.WriteLine('+', result_.purged == 0 ? std::string("End, no users purged.")
                                          : "End, purged" + Number(result_.purged) + " user(s).");
  log_.WriteLine('+', "");
  log_.Flush();
  return result_;
}

}  // namespace

std::vector<PurgeClass> PurgeClassesOf(const ConfigSettings& cfg, size_t classCount) {
  const size_t n = std::min<size_t>(classCount, 49);
  std::vector<PurgeClass> out(n);
  const uint8_t* b = cfg.bytes.data();
  for (size_t i = 0; i < n; ++i) {
    out[i].level = le::U16(b + ConfigSettings::kClassLevel + 2 * i);
    out[i].calls = int32_t(le::U32(b + ConfigSettings::kPurgeCalls + 4 * i));
    out[i].days = int32_t(le::U32(b + ConfigSettings::kPurgeDays + 4 * i));
    out[i].flag = b[ConfigSettings::kPurgeFlag + i];
  }
  return out;
}

int64_t DaysSince(uint32_t stamp, const LocalTime& today) {
  const std::optional<int64_t> then = StampDay(stamp);
  return then ? TodayNumber(today) - *then : kUnknownDays;
}

PurgeVerdict PurgeDecision(const UserRecord& rec, int64_t recordNumber,
                           const std::vector<PurgeClass>& classes, const LocalTime& today) {
  const Ruling r = Decide(rec.Status(), rec.Priv(), rec.CallTot(), rec.LCall(), recordNumber,
                          classes, TodayNumber(today));
  if (r.rule == Rule::kKeep) return {};
  return {true, ReasonText(r.rule, r.rule == Rule::kDeleted ? PurgeClass{} : classes[r.slot])};
}

PurgeResult Purge(const PurgeInput& in, MaintenanceLog& log, Progress& progress) {
  Run run(in, log, progress);
  return run.Go();
}

RepairOutcome RepairInterruptedPurge(std::string_view base, std::string_view systemPath) {
  const std::string b(base);
  const std::string fresh = fs::BesideRealFile(b + ".EXT", ".E$$");
  if (!fs::NamesExistingPath(fresh) && !fs::FileExists(fresh)) return RepairOutcome::kNothingToDo;
  // What tav did not leave is removed whatever else is going on: nothing
  // is ever read or written through it.
  if (fs::JudgeLeftover(fresh) == fs::Leftover::kRemoved) return RepairOutcome::kRemovedForeign;
  if (fs::FileExists(fs::BesideRealFile(b + ".BBS", ".U$$"))) return RepairOutcome::kNothingToDo;
  if (NodeOnLine(std::string(systemPath))) return RepairOutcome::kNodeActive;
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(b + ".BBS");
  if (!lock) return RepairOutcome::kBusy;
  return RepairLocked(b);
}

PurgeInput PurgeInputFor(const UserStore& store, const HostParams& host,
                         const ConfigSettings& cfg, const HostTables& tables,
                         const LocalTime& today) {
  PurgeInput in;
  in.base = store.base;
  in.systemPath = host.systemPath;
  in.messageAreaFile = host.messageAreaFile;
  in.tagDirectory = host.tagDirectory;
  in.classes = PurgeClassesOf(cfg, tables.classTable.size());
  in.today = today;
  return in;
}

std::string ConfiguredLogPath(const ConfigSettings& cfg) {
  return LogFileName(std::string_view(
      reinterpret_cast<const char*>(cfg.bytes.data() + ConfigSettings::kLogFileName), 52));
}

}  // namespace tav::maint
