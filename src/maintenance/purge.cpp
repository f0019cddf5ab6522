#include "maintenance/purge.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "maintenance/carry_over.h"
#include "maintenance/journal.h"
#include "maintenance/last_read.h"
#include "maintenance/tag_files.h"
#include "maintenance/node_check.h"
#include "maintenance/preflight.h"
#include "maintenance/restore_move.h"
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

// `daysSince`: whole days since the last call (DaysSince), kUnknownDays
// when its date is unknown.
Ruling DecideOnDays(int16_t status, uint16_t priv, uint16_t calls, int64_t daysSince,
                    int64_t recordNumber, const std::vector<PurgeClass>& classes) {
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
  // An unknown date is older than any threshold; one in the future is never old.
  const bool old = td > 0 && daysSince >= td;
  if (tc > 0 && td > 0 && c <= tc && old) return {Rule::kCallsAndDays, i};
  if (tc > 0 && c <= tc) return {Rule::kCalls, i};
  if (old) return {Rule::kDays, i};
  return {};
}

Ruling Decide(int16_t status, uint16_t priv, uint16_t calls, uint32_t lastCall,
              int64_t recordNumber, const std::vector<PurgeClass>& classes, int64_t today) {
  const std::optional<int64_t> then = StampDay(lastCall);
  return DecideOnDays(status, priv, calls, then ? today - *then : kUnknownDays, recordNumber,
                      classes);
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

const char kStopLine[] = "Purge stopped, nobody was purged.";

std::string EndLine(int64_t purged) {
  return purged == 0 ? std::string("End, no users purged.")
                     : "End, purged" + Number(purged) + " user(s).";
}

// Which file a name stands for now; nullopt when none.
std::optional<fs::FileId> IdOf(const std::string& path) {
  std::optional<fs::File> f = fs::OpenExisting(path, fs::Mode::kRead);
  if (!f) return std::nullopt;
  return f->Id();
}

// The record length a user-file-shaped file's first record declares; 0
// when it has no whole first record.
int64_t DeclaredStride(fs::File& f) {
  if (f.Length() < kImage) return 0;
  uint8_t first[kImage];
  f.ReadExact(0, first, kImage);
  return int64_t(first[kRecLen20Off]) * 20;
}

// A new description file goes in place, the old one kept as .EXB.
void PutDescriptionsInPlace(const std::string& base, RepairNotes& notes) {
  const std::string ext = base + ".EXT";
  const std::string fresh = fs::BesideRealFile(ext, ".E$$");
  const fs::Leftover left = fs::JudgeLeftover(fresh);
  if (left == fs::Leftover::kRemoved) notes.Foreign(fresh);
  if (left != fs::Leftover::kOurs) return;
  if (fs::FileExists(ext))
    fs::ReplaceWithBackup(ext, fresh, fs::BesideRealFile(ext, ".EXB"));
  else
    fs::RenameDurably(fresh, ext);
  notes.PutInPlace(fresh, "purge");
}

// The purged-users file as it was before the run: what the run appended
// cut off, and the partial record it wrote over put back. A widening
// stands (its records are the old ones, zero-filled to the new stride).
void CutBackPurgedFile(const std::string& prg, const Journal& j) {
  if (!j.prgExisted) {
    if (fs::FileExists(prg)) {
      fs::Delete(prg);
      fs::SyncDirectoryOf(prg);
    }
    return;
  }
  std::optional<fs::File> f = fs::OpenExisting(prg, fs::Mode::kReadWrite);
  if (!f) return;
  const int64_t length = f->Length();
  const bool widened = j.prgRecords > 0 && j.prgStride < j.recordLength &&
                       DeclaredStride(*f) == j.recordLength;
  int64_t end = j.prgRecords * (widened ? j.recordLength : j.prgStride);
  if (!widened && !j.prgTail.empty()) {
    std::string now(j.prgTail.size(), '\0');
    now.resize(f->ReadAt(end, now.data(), now.size()));
    if (now != j.prgTail) {
      f->WriteAt(end, j.prgTail.data(), j.prgTail.size());
      f->Sync();
    }
    end += int64_t(j.prgTail.size());
  }
  f->Close();
  if (length > end) fs::TruncateTo(prg, end);
}

// Each whole record of a file at `stride`, from record `first` on, read in
// large blocks.
void EachRecord(fs::File& f, int64_t stride, int64_t first,
                const std::function<void(const uint8_t*)>& visit) {
  const int64_t records = f.Length() / stride;
  const int64_t perChunk = fs::RecordsPerChunk(stride);
  std::vector<uint8_t> block;
  for (int64_t at = first; at < records; at += perChunk) {
    const int64_t count = std::min(perChunk, records - at);
    block.resize(size_t(count * stride));
    f.ReadExact(at * stride, block.data(), block.size());
    for (int64_t k = 0; k < count; ++k) visit(&block[size_t(k * stride)]);
  }
}

// The LastReadSlot values of those records.
std::vector<uint16_t> SlotsOf(fs::File& f, int64_t stride, int64_t first) {
  std::vector<uint16_t> slots;
  EachRecord(f, stride, first, [&](const uint8_t* rec) { slots.push_back(le::U16(rec + kSlotOff)); });
  return slots;
}

// A record's first 460 bytes without the fields a purge sets in the copy it
// moves (Status, ExtOffset, the record length) and the Keys the global key
// processing may have set in place since, hashed: the same user in the
// user file and in the purged-users file.
uint64_t MovedUserKey(const uint8_t* rec) {
  constexpr int kKeysOff = UserRecord::kKeysOff;
  uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < kImage; ++i) {
    const bool set = (i >= kStatusOff && i < kStatusOff + 2) ||
                     (i >= kExtOffsetOff && i < kExtOffsetOff + 4) || i == kRecLen20Off ||
                     (i >= kKeysOff && i < kKeysOff + 4);
    h ^= set ? 0 : rec[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Whether the user file in place is still the one a purge's pass read: it
// is while any user the run appended to the purged-users file is still in
// it (the new file holds none of them; the BBS may have changed one of
// them meanwhile, hardly all). Told by content, not by the file's inode:
// an inode freed by the replace can come back as a later file's.
bool StillHoldsThePurgedUsers(const std::string& base, const Journal& j) {
  std::optional<fs::File> prg = fs::OpenExisting(base + ".PRG", fs::Mode::kRead);
  if (!prg) return true;
  const int64_t stride = DeclaredStride(*prg);
  if (stride < kImage) return true;
  std::unordered_map<uint64_t, bool> appended;
  EachRecord(*prg, stride, j.prgExisted ? j.prgRecords : 0,
             [&](const uint8_t* rec) { appended[MovedUserKey(rec)] = false; });
  if (appended.empty()) return true;
  std::optional<fs::File> user = fs::OpenExisting(base + ".BBS", fs::Mode::kRead);
  if (!user) return false;
  bool found = false;
  EachRecord(*user, j.recordLength, 0,
             [&](const uint8_t* rec) { found = found || appended.count(MovedUserKey(rec)) > 0; });
  return found;
}

// What a purge that stopped after its user file was replaced has still to
// do with the users it purged (those the purged-users file gained since
// the journal): their last-read pointers and tag files go, unless a kept
// user shares the slot. Returns how many they are.
int64_t FinishPurgedUsers(const std::string& base, const Journal& j) {
  std::optional<fs::File> prg = fs::OpenExisting(base + ".PRG", fs::Mode::kRead);
  if (!prg) return 0;
  const int64_t stride = DeclaredStride(*prg);
  if (stride < kImage) return 0;
  const int64_t before = j.prgExisted ? j.prgRecords : 0;
  const int64_t purged = std::max<int64_t>(0, prg->Length() / stride - before);
  const std::vector<uint16_t> gone = SlotsOf(*prg, stride, before);
  prg->Close();
  std::optional<fs::File> user = fs::OpenExisting(base + ".BBS", fs::Mode::kRead);
  if (!user) return purged;
  auto kept = std::make_unique<std::bitset<65536>>();
  for (const uint16_t s : SlotsOf(*user, j.recordLength, 0)) kept->set(s);
  user->Close();
  std::vector<uint16_t> cleared;
  for (const uint16_t s : gone)
    if (s > 0 && !kept->test(s)) {
      kept->set(s);  // once each
      cleared.push_back(s);
    }
  if (!cleared.empty()) {
    SilentProgress silent;
    ClearLastReadPointers(j.messageAreaFile, cleared, silent);
    DeleteTagFiles(j.tagDirectory, cleared);
  }
  return purged;
}

// A purge that stopped after writing its journal. Before its user file was
// replaced (the users it purged are still in the user file) nobody was
// purged: its temporaries go and the purged-users file is cut back. After
// it the run is finished: the new description file goes in place, the
// index goes, and so do the purged users' last-read pointers and tag
// files. Either way the run's lines in its log get their end: the stop
// line or the end line with the number of users the purged-users file
// gained. Does nothing (the journal kept) while the user file is missing.
void RepairPurge(const std::string& base, const Journal& j, RepairNotes& notes) {
  const std::string userPath = base + ".BBS";
  if (!fs::FileExists(userPath)) return;
  const std::string userTemp = fs::BesideRealFile(userPath, ".U$$");
  const std::string descTemp = fs::BesideRealFile(base + ".EXT", ".E$$");
  const std::string prgTemp = fs::BesideRealFile(base + ".PRG", ".P$$");
  std::string closing;
  if (StillHoldsThePurgedUsers(base, j)) {
    for (const std::string& t : {descTemp, userTemp, prgTemp}) notes.RemoveLeftover(t, "purge");
    CutBackPurgedFile(base + ".PRG", j);
    closing = kStopLine;
  } else {
    for (const std::string& t : {userTemp, prgTemp}) notes.RemoveLeftover(t, "purge");
    PutDescriptionsInPlace(base, notes);
    fs::DeleteIfExists(base + ".IDX");
    closing = EndLine(FinishPurgedUsers(base, j));
  }
  // A run stopped after its closing line was logged has it already.
  if (LogClosesRunAfter(j.logPath, j.logEnd)) closing.clear();
  notes.Removed(JournalPath(base), "purge");
  notes.WriteLog(j.logPath, closing);
  RemoveJournal(base);
}

// What interrupted runs left, put right; the caller holds the lock and no
// node is on line. A journal says which run it was and what to do; without
// one a new description file standing alone belongs to the user file in
// place (a purge stopped between its two replaces), a new user file alone
// was a sorted save's and .P$$ a restore move's.
RepairOutcome RepairLocked(const std::string& base, const RepairContext& ctx) {
  RepairNotes notes(ctx);
  JournalRemoved removed = JournalRemoved::kNot;
  const std::optional<Journal> j = TakeJournal(base, &removed);
  if (removed == JournalRemoved::kForeign) notes.Foreign(JournalPath(base));
  // Cut short while it was written, before its run changed anything: a
  // restore move's comes after its .P$$, a purge's before any temporary.
  if (removed == JournalRemoved::kBroken)
    notes.Removed(JournalPath(base),
                  fs::FileExists(fs::BesideRealFile(base + ".PRG", ".P$$")) ? "restore" : "purge");
  if (j && j->kind == Journal::Kind::kPurge) {
    RepairPurge(base, *j, notes);
  } else if (j) {
    RepairInterruptedMove(base, *j, notes);
  } else {
    const std::string userTemp = fs::BesideRealFile(base + ".BBS", ".U$$");
    const std::string descTemp = fs::BesideRealFile(base + ".EXT", ".E$$");
    if (!fs::FileExists(descTemp))
      notes.RemoveLeftover(userTemp, "sorted save");
    else if (!fs::FileExists(userTemp))
      PutDescriptionsInPlace(base, notes);
    // (Both together, without a journal, were left by a tav of before the
    // journal: the next purge removes them.)
    notes.RemoveLeftover(fs::BesideRealFile(base + ".PRG", ".P$$"), "restore");
    notes.RemoveLeftover(fs::BesideRealFile(base + ".BBS", ".S$$"), "sort");
    notes.WriteLog("", "");
  }
  if (notes.foreign()) return RepairOutcome::kRemovedForeign;
  return notes.anything() ? RepairOutcome::kRepaired : RepairOutcome::kNothingToDo;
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
  // Names the temporaries and backups beside the real files they replace,
  // once for the run: each look-up may list a directory.
  void NameSideFiles();
  void OpenPurgedFile();
  void WidenPurgedFile();
  void CarryLateWrites(fs::File& old);
  void StartPurgedFile();
  void Pass();
  void Purged(const uint8_t* src);
  void Kept(uint8_t* rec);
  void OpenDescriptions();
  void FlushAll();
  void Abandon() noexcept;
  PurgeResult Refuse(Refusal why, const std::string& detail);
  void StartJournal();
  void Stopped();
  bool StillTheOldUserFile() const;

  const PurgeInput& in_;
  MaintenanceLog& log_;
  Progress& progress_;
  std::string userPath_;
  std::string userTemp_, userBackup_, descTemp_, descBackup_, prgTemp_;
  PurgeResult result_;
  bool journal_ = false;         // the journal may stand
  bool begun_ = false;           // the begin line is logged
  bool abandonedWhole_ = true;   // Abandon put every file back

  // The user file.
  std::optional<fs::File> user_;
  int64_t recordLength_ = 0;
  int64_t records_ = 0;
  int64_t tail_ = 0;  // bytes of a partial trailing record
  std::optional<fs::FileStamp> stamp_;
  bool stampTells_ = false;  // the stamp shows every later write (StampTellsLaterWrites)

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

  // Each record as the pass copied it, for the look at the old file after
  // the replace: its digest without the fields the run sets (ExtOffset in
  // a kept record; Status, ExtOffset and the record length in a purged
  // one), and which records were purged.
  std::optional<RecordMask> keptMask_, purgedMask_;
  std::vector<uint64_t> digests_;
  std::vector<bool> purgedRecord_;
};

PurgeResult Run::Refuse(Refusal why, const std::string& detail) {
  result_.refused = why;
  result_.detail = detail;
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
  const std::string prg = Path(".PRG"), wide = prgTemp_;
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

// What the BBS wrote to the old file after the pass read it goes into the
// new files: a field it changed in a kept user to the new user file, in a
// purged user to that user's copy in the purged-users file, and a user it
// appended, once whole, to the end of the new user file. The description
// file is compacted without the entries of appended users, so each carried
// over points at none.
void Run::CarryLateWrites(fs::File& old) {
  CarryOverInput c;
  c.old = &old;
  c.userPath = userPath_;
  c.recordLength = recordLength_;
  c.records = records_;
  c.tail = tail_;
  c.stamp = *stamp_;
  c.stampTells = stampTells_;
  c.digests = &digests_;
  // Kept records follow each other in the new user file, purged ones in the
  // purged-users file from where this run's appends began.
  int64_t kept = 0, purged = 0;
  const int64_t prgFirst = prgOut_ ? prgOut_->End() - int64_t(result_.purged) * prgStride_ : 0;
  c.placeOf = [&](int64_t r) {
    if (purgedRecord_[size_t(r)]) return RecordPlace{1, prgFirst + prgStride_ * purged++, &*purgedMask_};
    return RecordPlace{0, recordLength_ * kept++, &*keptMask_};
  };
  c.outputs = {&*newUser_};
  if (prg_) c.outputs.push_back(&*prg_);
  c.clearedInCarried = {{kExtOffsetOff, 4}};
  c.clock = in_.clock;
  const CarryOverResult carried = CarryOver(c);
  progress_.LateWritesCarried(carried.changed, carried.carried);
  if (carried.notCarried > 0) {
    const std::string text = NotCarriedText(carried.notCarried, userPath_);
    log_.WriteLine('+', text);
    log_.Flush();
    progress_.AppendNotCarried(userPath_, carried.notCarried, text);
  }
}

// Written before the run creates or changes any file: what the repair of a
// run that stops from here on needs to put things right.
void Run::StartJournal() {
  Journal j;
  j.kind = Journal::Kind::kPurge;
  j.recordLength = recordLength_;
  j.logPath = log_.path();
  j.logEnd = log_.End();
  j.messageAreaFile = in_.messageAreaFile;
  j.tagDirectory = in_.tagDirectory;
  j.prgExisted = prgExisted_;
  j.prgRecords = prgRecords_;
  j.prgStride = prgStride_;
  j.prgTail = prgTornTail_;
  journal_ = true;
  WriteJournal(in_.base, j);
}

// A run that stops before its replace, its files put back: its lines in
// the log end with the stop line, and the journal goes once nothing is
// left to undo (a log that fails here fails the run all the same).
void Run::Stopped() {
  std::optional<LogFailure> failed;
  if (begun_) {
    try {
      log_.WriteLine('+', kStopLine);
      log_.WriteLine('+', "");
      log_.Sync();
    } catch (const LogFailure& f) {
      failed = f;
    }
    progress_.Stopped();
  }
  if (journal_ && abandonedWhole_) {
    try {
      RemoveJournal(in_.base);
    } catch (...) {
    }
  }
  if (failed) throw *failed;
}

// After a failure: whether the user file in place is still the one the
// pass read (then nothing of the run stands yet).
bool Run::StillTheOldUserFile() const {
  try {
    const std::optional<fs::FileId> now = IdOf(userPath_);
    return !now || *now == user_->Id();
  } catch (...) {
    return fs::FileExists(userTemp_);
  }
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
  prgOut_ = std::make_unique<Sink>(*prg_, prgBoundary_, true);
}

void Run::OpenDescriptions() {
  descOpen_ = true;
  desc_.emplace(Path(".EXT"), fs::Mode::kRead);
  oldDescLength_ = desc_->Length();
  entries_ = std::make_unique<EntryReader>(*desc_, oldDescLength_);
  newDesc_ = fs::CreateFresh(descTemp_);
  newDescOut_ = std::make_unique<Sink>(*newDesc_, 0, true);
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
  keptMask_.emplace(recordLength_);
  keptMask_->Without(kExtOffsetOff, 4);
  purgedMask_.emplace(recordLength_);
  purgedMask_->Without(kExtOffsetOff, 4).Without(kStatusOff, 2).Without(kRecLen20Off, 1);
  digests_.assign(size_t(records_), 0);
  purgedRecord_.assign(size_t(records_), false);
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
        digests_[size_t(number)] = keptMask_->Digest(src);
        Kept(src);
        continue;
      }
      digests_[size_t(number)] = purgedMask_->Digest(src);
      purgedRecord_[size_t(number)] = true;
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
  // A partial trailing record is carried over unchanged. It is most likely
  // the BBS's append in progress: the last look waits for its end
  // (AwaitPartialRecord), and a run it then finds grown stops.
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
  // The "!" lines stand before the user file without those users does.
  if (result_.purged > 0)
    log_.Sync();
  else
    log_.Flush();
}

// Leaves every file as it was before the run: temporaries removed (the new
// description file first, so that no new description file ever stands alone
// for the next run to take as finished), the purged-users file cut back.
void Run::Abandon() noexcept {
  auto quietly = [this](auto&& f) {
    try {
      f();
    } catch (...) {
      abandonedWhole_ = false;  // the journal stays for the repair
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
  quietly([&] { fs::DeleteIfExists(descTemp_); });
  quietly([&] { fs::DeleteIfExists(userTemp_); });
  quietly([&] { fs::DeleteIfExists(prgTemp_); });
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

void Run::NameSideFiles() {
  userTemp_ = fs::BesideRealFile(userPath_, ".U$$");
  userBackup_ = fs::BesideRealFile(userPath_, ".BAK");
  descTemp_ = fs::BesideRealFile(Path(".EXT"), ".E$$");
  descBackup_ = fs::BesideRealFile(Path(".EXT"), ".EXB");
  prgTemp_ = fs::BesideRealFile(Path(".PRG"), ".P$$");
}

PurgeResult Run::Go() {
  userPath_ = Path(".BBS");
  if (!fs::FileExists(userPath_)) return Refuse(Refusal::kUserFileMissing, userPath_);
  if (NodeOnLine(in_.systemPath)) return Refuse(Refusal::kNodeActive, "");
  if (!progress_.ChecksPassed()) return Refuse(Refusal::kCalledOff, "");
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userPath_);
  if (!lock) return Refuse(Refusal::kBusy, userPath_);
  NameSideFiles();
  // What the run writes after its first replace must not fail there.
  PreflightPurgeWrites(in_);

  // What an interrupted run left is put right first; its reports go to
  // this run's log.
  RepairLocked(in_.base, RepairContext{log_.path(), &log_.clock(), nullptr});
  for (const std::string& stale : {descTemp_, userTemp_, prgTemp_})
    fs::DeleteIfExists(stale);

  // The record length from the first record; the count from the length.
  user_.emplace(userPath_, fs::Mode::kRead);
  stamp_ = fs::StampOf(userPath_);
  stampTells_ = stamp_ && fs::StampTellsLaterWrites(*user_, *stamp_);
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
    StartJournal();
    newUser_ = fs::CreateFresh(userTemp_);
    newUserOut_ = std::make_unique<Sink>(*newUser_, 0, true);
    log_.WriteLine('+', "");
    log_.WriteLine('+', "Begin, purging user base.");
    log_.Flush();
    begun_ = true;

    Pass();
    FlushAll();
    if (desc_) desc_->Close();
    user_->Close();

    if (result_.purged > 0) {
      // The old file stays open through the replace: what the BBS writes to
      // it after the pass is looked for there afterwards.
      std::optional<fs::File> old = fs::OpenExisting(userPath_, fs::Mode::kRead);
      if (!old) throw Refusal::kUserFileChanged;
      // The backup is safe before the last look, so that from the look to
      // the rename no link and no directory flush is waited for. A run that
      // stops before the rename leaves the old backup as it was.
      struct KeptUntilReplaced {
        fs::KeptBackup kept;
        bool replaced = false;
        ~KeptUntilReplaced() {
          if (!replaced) fs::DropKeptBackup(kept);
        }
      } backup{fs::KeepBackupOf(userPath_, userBackup_)};
      if (backup.kept.targetId != old->Id()) throw Refusal::kUserFileChanged;
      if (tail_ > 0) AwaitPartialRecord(*old, stamp_->size, in_.clock);
      // The last look before the replace: a node that came on line or a
      // change to the user file under the pass abandons the run.
      if (NodeOnLine(in_.systemPath)) throw Refusal::kNodeActive;
      if (fs::StampOf(userPath_) != stamp_) throw Refusal::kUserFileChanged;
      if (progress_.TerminationPending()) throw Refusal::kTerminated;
      if (newDesc_) newDesc_->Close();

      hold.emplace();
      const fs::FileId written = newUser_->Id();
      fs::ReplaceKeepingBackup(backup.kept, userTemp_, &written);
      backup.replaced = userReplaced = true;
      CarryLateWrites(*old);
      newUser_->Close();
      if (prg_) prg_->Close();
    }
  } catch (Refusal why) {
    Abandon();
    const PurgeResult r = Refuse(why, why == Refusal::kUserFileChanged ? userPath_ : "");
    Stopped();
    return r;
  } catch (...) {
    // A replace can fail after its rename (flushing the directory): the new
    // user file then stands, and the new description file belongs to it;
    // the journal stays for the next start to finish the run.
    if (!userReplaced && StillTheOldUserFile()) {
      Abandon();
      try {
        Stopped();
      } catch (...) {
      }
    }
    throw;
  }

  if (result_.purged > 0) {
    if (descOpen_) {
      const std::string ext = Path(".EXT");
      const fs::FileId written = newDesc_->Id();
      if (fs::FileExists(ext))
        fs::ReplaceWithBackup(ext, descTemp_, descBackup_, &written);
      else
        fs::RenameDurably(descTemp_, ext, &written);
      result_.descriptionReplaced = true;
    }
    fs::DeleteIfExists(Path(".IDX"));
  } else {
    if (newUser_) newUser_->Close();
    if (newDesc_) newDesc_->Close();
    fs::DeleteIfExists(descTemp_);
    fs::DeleteIfExists(userTemp_);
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

  progress_.Finished(Phase::kPurge, result_.purged);
  log_.WriteLine('+', EndLine(result_.purged));
  log_.WriteLine('+', "");
  // The end line stands before the journal goes: the repair of a journal
  // that a power loss brings back finds it and writes none.
  log_.Sync();
  if (journal_) RemoveJournal(in_.base);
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

bool PurgesOnDays(int16_t status, uint16_t priv, uint16_t calls, int64_t daysSince,
                  int64_t recordNumber, const std::vector<PurgeClass>& classes) {
  return DecideOnDays(status, priv, calls, daysSince, recordNumber, classes).rule != Rule::kKeep;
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

RepairOutcome RepairInterruptedPurge(std::string_view base, std::string_view systemPath,
                                     const RepairContext& ctx) {
  const std::string b(base);
  bool pending = false;
  for (const std::string& name :
       {JournalPath(b), fs::BesideRealFile(b + ".BBS", ".U$$"),
        fs::BesideRealFile(b + ".EXT", ".E$$"), fs::BesideRealFile(b + ".PRG", ".P$$"),
        fs::BesideRealFile(b + ".BBS", ".S$$")})
    pending = pending || fs::NamesExistingPath(name) || fs::FileExists(name);
  if (!pending) return RepairOutcome::kNothingToDo;
  if (NodeOnLine(std::string(systemPath))) return RepairOutcome::kNodeActive;
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(b + ".BBS");
  if (!lock) return RepairOutcome::kBusy;
  return RepairLocked(b, ctx);
}

RepairOutcome RepairUnderLock(std::string_view base, const RepairContext& ctx) {
  return RepairLocked(std::string(base), ctx);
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
