#include "maintenance/global_keys.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "maintenance/purge.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "platform/le.h"
#include "platform/mapping.h"
#include "userfile/user_record.h"

namespace tav::maint {
namespace {

// The span of the user file mapped at a time: whole records, so the pages a
// window touches (counted in the resident set) stay a few megabytes
// whatever the file's size.
constexpr int64_t kWindowBytes = int64_t(4) << 20;
// The block the positioned reads go by where the file cannot be mapped.
constexpr int64_t kBlockBytes = int64_t(1) << 20;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;
// A multiple of four, as every record length is: the Keys value of every
// record is a naturally aligned 32-bit word of the file, which one store
// changes whole.
constexpr int kKeysOff = 196;
constexpr int kPrivOff = 404;
constexpr int kClassSlots = 49;

struct Pass {
  Progress& progress;
  fs::File& file;
  int64_t L;
  std::vector<bool> selected;  // by Priv
  uint32_t setMask, clearMask;
  GlobalKeysResult& result;
  std::vector<std::pair<size_t, size_t>> spans;  // a window's pages to prepare (PreparePages)

  // The Keys value a record of level `priv` holding `keys` ends with.
  uint32_t Processed(uint16_t priv, uint32_t keys) const {
    return selected[priv] ? (keys | setMask) & ~clearMask : keys;
  }
};

// A record a window changed, with the Keys value it held before.
struct Changed {
  int64_t record;
  uint32_t old;
};

void StoreKeys(uint8_t* at, uint32_t keys) {
  const uint8_t bytes[4] = {uint8_t(keys), uint8_t(keys >> 8), uint8_t(keys >> 16),
                            uint8_t(keys >> 24)};
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  // One aligned store: a reader of the file, the kernel writing the page
  // back or a kill at any moment sees the old value or the new one, never
  // part of each.
  __atomic_store_n(reinterpret_cast<uint32_t*>(at), word, __ATOMIC_RELAXED);
}

// One window of records mapped. Runs under RunMappedAccess: a fault (the file
// cut short under the mapping, a page that cannot be read in) leaves it by a
// jump, with `next` the record it was at, whose Keys it had not stored.
struct Window {
  Pass* pass;
  uint8_t* data;  // record `from` of the file
  int64_t from, count;
  std::vector<Changed>* changed;  // reserved for `count`: never allocates here
  volatile int64_t next;          // records of the window handled
  int error;                      // an injected write failure stopped it
  std::exception_ptr thrown;      // the progress display threw
};

// Handles record k of the window; false when an injected failure stops it.
bool HandleRecord(Window& w, int64_t k) {
  const Pass& p = *w.pass;
  p.progress.RecordStep(Phase::kGlobalKeys, uint32_t(w.from + k));
  uint8_t* rec = w.data + k * p.L;
  const uint32_t keys = le::U32(rec + kKeysOff);
  const uint32_t now = p.Processed(le::U16(rec + kPrivOff), keys);
  if (now == keys) return true;
  // The store stands for the positioned write a file system without
  // mappings gets: the fault hook sees it as one, and a failure it injects
  // stores nothing (an aligned word lands whole or not at all).
  const fault::WriteVerdict verdict = fault::WritePoint(p.file.path().c_str(), 4);
  if (verdict.error) {
    w.error = verdict.error;
    return false;
  }
  StoreKeys(rec + kKeysOff, now);
  w.changed->push_back({w.from + k, keys});
  return true;
}

void ProcessWindow(void* context) {
  Window& w = *static_cast<Window*>(context);
  try {
    for (int64_t k = w.next; k < w.count; ++k) {
      w.next = k;
      if (!HandleRecord(w, k)) return;
    }
    w.next = w.count;
  } catch (...) {
    w.thrown = std::current_exception();
  }
}

// Puts the old Keys back into records a cut left partial. Under
// RunMappedAccess: a fault means the rest lie past the end, out of the file.
struct PutBack {
  uint8_t* data;
  int64_t from, L;
  const Changed* begin;
  const Changed* end;
};

void PutBackKeys(void* context) {
  const PutBack& b = *static_cast<const PutBack*>(context);
  for (const Changed* c = b.begin; c != b.end; ++c)
    StoreKeys(b.data + (c->record - b.from) * b.L + kKeysOff, c->old);
}

// The spans of a window whose pages hold a Keys value the run will change,
// found through a mapping that only reads. Runs under RunMappedAccess: a
// fault ends the look early, which only leaves pages unprepared.
struct Look {
  const Pass* pass;
  const uint8_t* data;  // the window's first record
  int64_t count;
  std::vector<std::pair<size_t, size_t>>* spans;  // reserved for `count`: never allocates here
};

void LookAtWindow(void* context) {
  Look& l = *static_cast<Look*>(context);
  const Pass& p = *l.pass;
  const size_t page = fs::PageSize();
  for (int64_t k = 0; k < l.count; ++k) {
    const uint8_t* rec = l.data + k * p.L;
    const uint32_t keys = le::U32(rec + kKeysOff);
    if (p.Processed(le::U16(rec + kPrivOff), keys) == keys) continue;
    const size_t at = size_t(k * p.L + kKeysOff);
    // Changes on the same or the next page join one span: every page a
    // span covers then holds a change.
    if (!l.spans->empty() && at / page <= (l.spans->back().second - 1) / page + 1)
      l.spans->back().second = at + 4;
    else
      l.spans->push_back({at, at + 4});
  }
}

// Readies the pages of the window's changes for stores before anything of
// the writable mapping is touched: one call per span instead of a fault for
// each page (by far the larger cost of a run that changes many records).
// Pages without a change are left alone, so they are not written back.
void PreparePages(Pass& p, int64_t from, int64_t count, const fs::Mapping& map,
                  std::vector<std::pair<size_t, size_t>>& spans) {
  std::optional<fs::Mapping> look =
      fs::Mapping::Map(p.file, from * p.L, size_t(count * p.L), false);
  if (!look) return;
  spans.clear();
  Look l{&p, look->data(), count, &spans};
  fs::RunMappedAccess(LookAtWindow, &l);
  for (const auto& [begin, end] : spans) map.PrepareForStores(begin, end - begin);
}

enum class WindowEnd { kUnmappable, kDone, kFault, kCut };

// Processes records [from, from + count) through a shared mapping. The
// stores change the page cache as positioned writes would; nothing is
// flushed, as nothing is for those: the kernel writes the pages back, and a
// killed run leaves every store it made. kFault: the window ended early at
// `done` on a fault that was no cut (the caller goes on without the
// mapping); kCut: the file no longer holds the window whole, the records it
// cut off counted nowhere and their Keys, where still inside the file, back
// as they were. Throws what the fault hook or the progress display threw.
WindowEnd MappedWindow(Pass& p, int64_t from, int64_t count, std::vector<Changed>& changed,
                       int64_t& done) {
  std::optional<fs::Mapping> map = fs::Mapping::Map(p.file, from * p.L, size_t(count * p.L), true);
  if (!map) return WindowEnd::kUnmappable;
  PreparePages(p, from, count, *map, p.spans);
  changed.clear();
  Window w{&p, map->data(), from, count, &changed, 0, 0, nullptr};
  const bool finished = fs::RunMappedAccess(ProcessWindow, &w);
  done = w.next;
  const int64_t wholeNow = p.file.Length() / p.L;
  const int64_t kept = std::clamp<int64_t>(wholeNow - from, 0, done);
  p.result.examined += uint32_t(kept);
  const auto cutOff = std::find_if(changed.begin(), changed.end(),
                                   [&](const Changed& c) { return c.record >= wholeNow; });
  p.result.changed += uint32_t(cutOff - changed.begin());
  const bool cut = wholeNow < from + count;
  if (cutOff != changed.end()) {
    PutBack back{map->data(), from, p.L, &*cutOff, changed.data() + changed.size()};
    fs::RunMappedAccess(PutBackKeys, &back);
  }
  if (w.thrown) std::rethrow_exception(w.thrown);
  if (w.error)
    Throw(Fail::kWrite, "cannot write " + p.file.path() + ": " + std::strerror(w.error));
  if (cut) return WindowEnd::kCut;
  return finished ? WindowEnd::kDone : WindowEnd::kFault;
}

// Records [from, from + count) by positioned reads in blocks and a write of
// the four Keys bytes of each record that changes. False when the file
// turned out shorter: the run ends at its new end.
bool PositionedRecords(Pass& p, int64_t from, int64_t count) {
  const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / p.L);
  std::vector<uint8_t> block(size_t(std::min(perBlock, count) * p.L));
  for (int64_t firstRecord = from; firstRecord < from + count;) {
    const int64_t wanted = std::min(perBlock, from + count - firstRecord);
    const size_t got = p.file.ReadAt(firstRecord * p.L, block.data(), size_t(wanted * p.L));
    const int64_t whole = int64_t(got) / p.L;
    for (int64_t k = 0; k < whole; ++k) {
      const uint8_t* rec = block.data() + k * p.L;
      const int64_t n = firstRecord + k;
      p.progress.RecordStep(Phase::kGlobalKeys, uint32_t(n));
      ++p.result.examined;
      const uint32_t keys = le::U32(rec + kKeysOff);
      const uint32_t now = p.Processed(le::U16(rec + kPrivOff), keys);
      if (now == keys) continue;
      const uint8_t bytes[4] = {uint8_t(now), uint8_t(now >> 8), uint8_t(now >> 16),
                                uint8_t(now >> 24)};
      try {
        p.file.WriteAt(n * p.L + kKeysOff, bytes, sizeof bytes);
      } catch (const fs::ShortWrite& w) {
        // A Keys value is never left half old, half new: the bytes that
        // landed get their old values back before the failure goes on.
        try {
          p.file.WriteAt(w.offset(), rec + kKeysOff, w.written());
        } catch (const Failure&) {
        }
        throw;
      }
      ++p.result.changed;
    }
    if (whole < wanted) return false;
    firstRecord += whole;
  }
  return true;
}

}  // namespace

GlobalKeysRequest GlobalKeysRequestFor(const UserStore& s, const ConfigSettings& cfg,
                                       const HostTables& tables) {
  GlobalKeysRequest q;
  q.base = s.base;
  // The smaller of the two sizes bounds both the table lookups and the 16-bit slots read from the
  // configuration.
  const size_t slots = std::min<size_t>(tables.classTable.size(), kClassSlots);
  for (size_t i = 0; i < slots; ++i) {
    // Read as signed, so a stored FFFF is -1 and leaves the slot unselected.
    const int16_t select =
        int16_t(le::U16(cfg.bytes.data() + ConfigSettings::kGlobalClassSelect + 2 * i));
    if (select > 0) q.levels.push_back(tables.classTable[i].level);
  }
  for (size_t k = 0; k < 32; ++k)
    q.actions[k] = int16_t(le::U16(cfg.bytes.data() + ConfigSettings::kGlobalKeyAction + 2 * k));
  return q;
}

bool HasKeyWork(const GlobalKeysRequest& q) {
  return !q.levels.empty() && std::any_of(q.actions.begin(), q.actions.end(), [](int16_t a) {
           return a == kKeySet || a == kKeyClear;
         });
}

// Keys 5 (bits 0 and 2) with action 1 on key 1 and action 2 on key 2 goes to 7, then to 3.
uint32_t ApplyKeyActions(uint32_t keys, const std::array<int16_t, 32>& actions) {
  for (int k = 0; k < 32; ++k) {
    if (actions[size_t(k)] == kKeySet) keys |= uint32_t(1) << k;
    if (actions[size_t(k)] == kKeyClear) keys &= ~(uint32_t(1) << k);
  }
  return keys;
}

GlobalKeysResult ProcessKeySettings(const GlobalKeysRequest& q, Progress& progress) {
  progress.PhaseBegins(Phase::kGlobalKeys);
  GlobalKeysResult result;
  const std::string userPath = q.base + ".BBS";
  std::optional<fs::WholeFileLock> lock = fs::WholeFileLock::TryTake(userPath);
  if (!lock) {
    result.refused = Refusal::kBusy;
    result.detail = userPath;
    progress.Refused(Refusal::kBusy, userPath);
    return result;
  }
  // What an interrupted purge or restore left is settled before any record
  // is changed.
  RepairUnderLock(q.base);

  // Opened without creating: a missing user file is never made up.
  std::optional<fs::File> opened = fs::OpenExisting(userPath, fs::Mode::kReadWrite);
  if (!opened) Throw(Fail::kOpen, "user file not found: " + userPath);
  fs::File& f = *opened;
  // The records of the file as it is now; what the BBS appends meanwhile
  // waits for the next run.
  const int64_t length = f.Length();
  uint8_t first[UserRecord::kSize];
  if (length < UserRecord::kSize)
    Throw(Fail::kRecordLength, "user file shorter than one record: " + userPath);
  f.ReadExact(0, first, sizeof first);
  const int64_t L = int64_t(first[kRecLen20Off]) * 20;
  if (L < UserRecord::kSize || length < L)
    Throw(Fail::kRecordLength, "user file without a usable record length: " + userPath);
  const int64_t records = length / L;

  Pass pass{progress, f, L, std::vector<bool>(65536, false), 0, 0, result, {}};
  for (uint16_t level : q.levels) pass.selected[level] = true;
  for (int k = 0; k < 32; ++k) {
    if (q.actions[size_t(k)] == kKeySet) pass.setMask |= uint32_t(1) << k;
    if (q.actions[size_t(k)] == kKeyClear) pass.clearMask |= uint32_t(1) << k;
  }

  const int64_t perWindow = std::max<int64_t>(1, kWindowBytes / L);
  std::vector<Changed> changed;
  changed.reserve(size_t(std::min(perWindow, records)));
  pass.spans.reserve(size_t(std::min(perWindow, records)));
  for (int64_t firstRecord = 0; firstRecord < records;) {
    // A file cut meanwhile ends the run at its new end: nothing is written
    // past it, and no window is mapped beyond it.
    const int64_t whole = std::min(records, f.Length() / L);
    if (firstRecord >= whole) break;
    const int64_t count = std::min(perWindow, whole - firstRecord);
    int64_t done = 0;
    const WindowEnd end = MappedWindow(pass, firstRecord, count, changed, done);
    if (end == WindowEnd::kCut) break;
    // Where the system cannot map the file, or a page could not be read in,
    // positioned reads and writes go on, and report what the system says.
    if (end == WindowEnd::kUnmappable && !PositionedRecords(pass, firstRecord, count)) break;
    if (end == WindowEnd::kFault && !PositionedRecords(pass, firstRecord + done, count - done))
      break;
    firstRecord += count;
  }
  f.Close();
  if (result.changed > 0) fs::DeleteIfExists(q.base + ".IDX");
  progress.Finished(Phase::kGlobalKeys, result.changed);
  return result;
}

}  // namespace tav::maint
