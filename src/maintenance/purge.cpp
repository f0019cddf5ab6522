#include "maintenance/purge.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "maintenance/last_read.h"
#include "maintenance/tag_files.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/hold_signals.h"

namespace tav::maint {
namespace {

constexpr int kImage = UserRecord::kSize;
constexpr int kStatusOff = UserRecord::kStatusOff;
constexpr int kExtOffsetOff = UserRecord::kExtOffsetOff;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;
constexpr int kSlotOff = UserRecord::kLastReadSlotOff;
constexpr size_t kMaxEntryText = 166;          // length word of the longest valid entry
constexpr int64_t kMaxNewOffset = 2147483647;  // ExtOffset is a signed 32-bit field
constexpr size_t kIoChunk = size_t(1) << 18;   // bytes gathered per read or write

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
int32_t Le32s(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

std::string Number(int64_t v) { return " " + std::to_string(v); }

// The name as the log and the batch list show it: cut at its first NUL,
// padded with blanks to 36.
std::string ListName(const uint8_t* rec) {
  const char* p = reinterpret_cast<const char*>(rec + UserRecord::kNameOff);
  std::string name(p, strnlen(p, UserRecord::kNameWidth));
  name.resize(UserRecord::kNameWidth, ' ');
  return name;
}

// Bytes gathered in memory and written at increasing offsets of one file.
class Sink {
 public:
  Sink(fs::File& f, int64_t at) : f_(f), at_(at) { buf_.reserve(kIoChunk); }
  void Put(const void* p, size_t n) {
    buf_.append(static_cast<const char*>(p), n);
    if (buf_.size() >= kIoChunk) Drain();
  }
  void Drain() {
    if (buf_.empty()) return;
    f_.WriteAt(at_, buf_.data(), buf_.size());
    at_ += int64_t(buf_.size());
    buf_.clear();
  }
  // Where the next byte lands.
  int64_t End() const { return at_ + int64_t(buf_.size()); }

 private:
  fs::File& f_;
  int64_t at_;
  std::string buf_;
};

bool NodeActive(const std::string& systemPath) { return fs::Exists(systemPath + "ACTIVE*.BBS"); }

// Renames a new description file left by a run that stopped between the two
// replaces over the description file. The caller holds the lock.
bool RepairLocked(const std::string& base) {
  const std::string fresh = base + ".E$$";
  if (!fs::Exists(fresh) || fs::Exists(base + ".U$$")) return false;
  const std::string ext = base + ".EXT";
  if (fs::Exists(ext))
    fs::ReplaceWithBackup(ext, fresh, base + ".EXB");
  else
    fs::RenameDurably(fresh, ext);
  return true;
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
  void OpenPurgedFile();
  void WidenPurgedFile();
  void StartPurgedFile();
  void Pass();
  void Purged(std::vector<uint8_t>& rec);
  void Kept(std::vector<uint8_t>& rec);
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
  int64_t prgRecords_ = 0;      // whole records before this run
  std::string prgTornTail_;     // bytes past the boundary, put back on failure
  std::optional<fs::File> prg_;
  std::unique_ptr<Sink> prgOut_;

  // The description files.
  bool descExists_ = false, descOpen_ = false;
  int64_t oldDescLength_ = 0;
  std::optional<fs::File> desc_;
  std::optional<fs::File> newDesc_;
  std::unique_ptr<Sink> newDescOut_;

  // Slots: purged ones in purge order (once each), and those kept records hold.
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
  prgExisted_ = fs::Exists(prg);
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
  const std::string prg = Path(".PRG"), wide = Path(".P$$");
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
  }
  if (std::optional<fs::FileOwnership> o = fs::OwnershipOf(prg)) fs::ApplyOwnership(wide, *o);
  fs::RenameDurably(wide, prg);
  prgStride_ = recordLength_;
  prgBoundary_ = prgStartLength_ = prgRecords_ * prgStride_;
  prgTornTail_.clear();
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
    // A purged-users file the purge creates belongs with the user file.
    if (std::optional<fs::FileOwnership> o = fs::OwnershipOf(userPath_))
      fs::ApplyOwnership(prg, *o);
  }
  prgOut_ = std::make_unique<Sink>(*prg_, prgBoundary_);
}

void Run::OpenDescriptions() {
  descOpen_ = true;
  desc_.emplace(Path(".EXT"), fs::Mode::kRead);
  oldDescLength_ = desc_->Length();
  newDesc_ = fs::CreateFresh(Path(".E$$"));
  newDescOut_ = std::make_unique<Sink>(*newDesc_, 0);
  newDescOut_->Put("C!", 2);
}

void Run::Purged(std::vector<uint8_t>& rec) {
  PutLe16(&rec[kStatusOff], 1);
  PutLe32(&rec[kExtOffsetOff], 0);
  if (!prgStarted_) StartPurgedFile();
  const size_t stride = size_t(prgStride_);
  if (stride != rec.size()) {
    rec.resize(stride, 0);  // wider purged-users file: zero-filled to its stride
    rec[kRecLen20Off] = uint8_t(stride / 20);
  }
  // The first record of a file declares the file's record length.
  if (prgOut_->End() == 0) rec[kRecLen20Off] = uint8_t(stride / 20);
  prgOut_->Put(rec.data(), rec.size());
  rec.resize(size_t(recordLength_));

  ++result_.purged;
  const uint16_t slot = Le16(&rec[kSlotOff]);
  if (slot > 0 && !purgedSeen_->test(slot)) {
    purgedSeen_->set(slot);
    purgedSlots_.push_back(slot);
  }
}

void Run::Kept(std::vector<uint8_t>& rec) {
  const uint16_t slot = Le16(&rec[kSlotOff]);
  keptSlots_->set(slot);
  const int32_t ext = Le32s(&rec[kExtOffsetOff]);
  if (ext > 0 && descExists_) {
    if (!descOpen_) OpenDescriptions();
    // The header and the longest text in one read; a short read at the end
    // of the file leaves an entry that does not fit, which is invalid.
    uint8_t entry[4 + kMaxEntryText];
    const size_t got = desc_->ReadAt(ext, entry, sizeof entry);
    const size_t n = got >= 4 ? Le16(entry + 2) : 0;
    if (got >= 4 && n >= 1 && n <= kMaxEntryText && got >= 4 + n && Le16(entry) == slot) {
      const int64_t at = newDescOut_->End();
      if (at > kMaxNewOffset)
        Throw(Fail::kRange, "the new description file outgrows its 32-bit offsets");
      PutLe32(&rec[kExtOffsetOff], uint32_t(at));
      newDescOut_->Put(entry, 4 + n);
    } else {
      PutLe32(&rec[kExtOffsetOff], 0);
    }
  }
  newUserOut_->Put(rec.data(), rec.size());
}

void Run::Pass() {
  progress_.PhaseBegins(Phase::kPurge);
  const int64_t perChunk = std::max<int64_t>(1, int64_t(kIoChunk) / recordLength_);
  std::vector<uint8_t> block(size_t(perChunk * recordLength_));
  std::vector<uint8_t> rec;
  rec.reserve(size_t(std::max<int64_t>(recordLength_, 255 * 20)));
  for (int64_t first = 0; first < records_; first += perChunk) {
    const int64_t count = std::min(perChunk, records_ - first);
    user_->ReadExact(first * recordLength_, block.data(), size_t(count * recordLength_));
    for (int64_t k = 0; k < count; ++k) {
      const int64_t number = first + k;
      if (progress_.TerminationPending()) throw Refusal::kTerminated;
      progress_.RecordStep(Phase::kPurge, uint32_t(number));
      const uint8_t* src = block.data() + k * recordLength_;
      rec.assign(src, src + recordLength_);
      UserRecord image;
      std::memcpy(image.bytes.data(), src, kImage);
      PurgeVerdict v = PurgeDecision(image, number, in_.classes, in_.today);
      if (v.purge) {
        const std::string name = ListName(src);
        progress_.RecordPurged(name, v.reason);
        log_.WriteLine('!', name + v.reason);
        Purged(rec);
      } else {
        Kept(rec);
      }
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
  quietly([&] { if (newDesc_) newDesc_->Close(); });
  quietly([&] { if (desc_) desc_->Close(); });
  quietly([&] { if (newUser_) newUser_->Close(); });
  quietly([&] { if (user_) user_->Close(); });
  quietly([&] { fs::DeleteIfExists(Path(".E$$")); });
  quietly([&] { fs::DeleteIfExists(Path(".U$$")); });
  quietly([&] { fs::DeleteIfExists(Path(".P$$")); });
  if (prgStarted_) {
    quietly([&] { if (prg_) prg_->Close(); });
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
  if (!fs::Exists(userPath_)) return Refuse(Refusal::kUserFileMissing, userPath_);
  if (NodeActive(in_.systemPath)) return Refuse(Refusal::kNodeActive, "");
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userPath_);
  if (!lock) return Refuse(Refusal::kBusy, userPath_);

  RepairLocked(in_.base);
  for (const char* stale : {".E$$", ".U$$", ".P$$"}) fs::DeleteIfExists(Path(stale));

  // The record length from the first record; the count from the length.
  user_.emplace(userPath_, fs::Mode::kRead);
  stamp_ = fs::StampOf(userPath_);
  const int64_t length = user_->Length();
  uint8_t first[kImage];
  if (length < kImage) Throw(Fail::kRecordLength, "user file shorter than one record: " + userPath_);
  user_->ReadExact(0, first, kImage);
  recordLength_ = int64_t(first[kRecLen20Off]) * 20;
  if (recordLength_ < kImage || length < recordLength_)
    Throw(Fail::kRecordLength, "user file without a usable record length: " + userPath_);
  records_ = length / recordLength_;
  tail_ = length - records_ * recordLength_;
  descExists_ = fs::Exists(Path(".EXT"));

  bool userReplaced = false;
  std::optional<sig::HoldTermination> hold;
  try {
    OpenPurgedFile();
    newUser_ = fs::CreateFresh(Path(".U$$"));
    newUserOut_ = std::make_unique<Sink>(*newUser_, 0);
    log_.WriteLine('+', "");
    log_.WriteLine('+', "Begin, purging user base.");
    log_.Flush();

    Pass();
    FlushAll();
    if (desc_) desc_->Close();
    user_->Close();

    if (result_.purged > 0) {
      // The last look before the replace: a node that came on line or a
      // change to the user file under the pass abandons the run.
      if (NodeActive(in_.systemPath)) throw Refusal::kNodeActive;
      if (fs::StampOf(userPath_) != stamp_) throw Refusal::kUserFileChanged;
      if (progress_.TerminationPending()) throw Refusal::kTerminated;
      if (newUser_) newUser_->Close();
      if (newDesc_) newDesc_->Close();
      if (prg_) prg_->Close();

      hold.emplace();
      fs::ReplaceWithBackup(userPath_, Path(".U$$"), Path(".BAK"));
      userReplaced = true;
    }
  } catch (Refusal why) {
    Abandon();
    return Refuse(why, why == Refusal::kUserFileChanged ? userPath_ : "");
  } catch (...) {
    if (!userReplaced) Abandon();
    throw;
  }

  if (result_.purged > 0) {
    if (descOpen_) {
      const std::string ext = Path(".EXT");
      if (fs::Exists(ext))
        fs::ReplaceWithBackup(ext, Path(".E$$"), Path(".EXB"));
      else
        fs::RenameDurably(Path(".E$$"), ext);
      result_.descriptionReplaced = true;
    }
    fs::DeleteIfExists(Path(".IDX"));
  } else {
    if (newUser_) newUser_->Close();
    if (newDesc_) newDesc_->Close();
    fs::DeleteIfExists(Path(".E$$"));
    fs::DeleteIfExists(Path(".U$$"));
  }
  // No kept record points into a description file that was never read or
  // holds no entry.
  if (fs::Exists(Path(".EXT")) && (!descOpen_ || oldDescLength_ < 3)) {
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
  log_.WriteLine('+', result_.purged == 0
                          ? std::string("End, no users purged.")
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
    out[i].level = Le16(b + ConfigSettings::kClassLevel + 2 * i);
    out[i].calls = Le32s(b + ConfigSettings::kPurgeCalls + 4 * i);
    out[i].days = Le32s(b + ConfigSettings::kPurgeDays + 4 * i);
    out[i].flag = b[ConfigSettings::kPurgeFlag + i];
  }
  return out;
}

int64_t DaysSince(uint32_t stamp, const LocalTime& today) {
  using namespace std::chrono;
  const unsigned date = stamp & 0xFFFF;
  const unsigned d = date & 0x1F, m = (date >> 5) & 0xF;
  const int y = int(date >> 9) + 1980;
  if (d == 0 || m == 0 || m > 12) return kUnknownDays;
  // Day counts from the first of the month, so a day past the month's end
  // (31 February) still counts as a plain number of days.
  const sys_days then = sys_days{year{y} / month{m} / 1} + days{d - 1};
  const sys_days now = sys_days{year{today.year} / month{unsigned(today.month)} / 1} +
                       days{today.day - 1};
  return (now - then).count();
}

PurgeVerdict PurgeDecision(const UserRecord& rec, int64_t recordNumber,
                           const std::vector<PurgeClass>& classes, const LocalTime& today) {
  // The first record carries the file's record length: a user file is never
  // left empty.
  if (recordNumber == 0) return {};
  const int16_t status = rec.Status();
  if (status == 1) return {true, " Deleted flag set."};
  // Permanent (2), tagged (4) and every other value are left alone.
  if (status != 0) return {};
  const auto slot = std::find_if(classes.begin(), classes.end(),
                                 [&](const PurgeClass& c) { return c.level == rec.Priv(); });
  if (slot == classes.end() || slot->flag == 0) return {};
  const int64_t calls = rec.CallTot();  // unsigned 16-bit: 40,000 calls are many
  const int64_t tc = slot->calls, td = slot->days;
  const int64_t d = DaysSince(rec.LCall(), today);
  if (tc > 0 && td > 0 && calls <= tc && d >= td)
    return {true, " Calls less than" + Number(tc) + " and days less than" + Number(td) + "."};
  if (tc > 0 && calls <= tc) return {true, " Calls less than" + Number(tc) + "."};
  if (td > 0 && d >= td) return {true, " Days less than" + Number(td) + "."};
  return {};
}

PurgeResult Purge(const PurgeInput& in, MaintenanceLog& log, Progress& progress) {
  Run run(in, log, progress);
  return run.Go();
}

RepairOutcome RepairInterruptedPurge(std::string_view base, std::string_view systemPath) {
  const std::string b(base);
  if (!fs::Exists(b + ".E$$") || fs::Exists(b + ".U$$")) return RepairOutcome::kNothingToDo;
  if (NodeActive(std::string(systemPath))) return RepairOutcome::kNodeActive;
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(b + ".BBS");
  if (!lock) return RepairOutcome::kBusy;
  return RepairLocked(b) ? RepairOutcome::kRepaired : RepairOutcome::kNothingToDo;
}

}  // namespace tav::maint
