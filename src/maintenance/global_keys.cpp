#include "maintenance/global_keys.h"

#include <algorithm>
#include <optional>

#include "maintenance/purge.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/le.h"
#include "userfile/user_record.h"

namespace tav::maint {
namespace {

constexpr int64_t kBlockBytes = int64_t(1) << 20;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;
constexpr int kKeysOff = 196;
constexpr int kPrivOff = 404;
constexpr int kClassSlots = 49;


}  // namespace

GlobalKeysRequest GlobalKeysRequestFor(const UserStore& s, const ConfigSettings& cfg,
                                       const HostTables& tables) {
  GlobalKeysRequest q;
  q.base = s.base;
  const size_t slots = std::min<size_t>(tables.classTable.size(), kClassSlots);
  for (size_t i = 0; i < slots; ++i) {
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

  std::vector<bool> selected(65536, false);
  for (uint16_t level : q.levels) selected[level] = true;

  const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / L);
  std::vector<uint8_t> block(size_t(std::min(perBlock, records) * L));
  for (int64_t firstRecord = 0; firstRecord < records;) {
    const int64_t wantedRecords = std::min(perBlock, records - firstRecord);
    const size_t got = f.ReadAt(firstRecord * L, block.data(), size_t(wantedRecords * L));
    // A file cut meanwhile ends the run at its new end: nothing is written
    // past it.
    const int64_t count = int64_t(got) / L;
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t* rec = block.data() + k * L;
      const int64_t n = firstRecord + k;
      progress.RecordStep(Phase::kGlobalKeys, uint32_t(n));
      ++result.examined;
      if (!selected[le::U16(rec + kPrivOff)]) continue;
      const uint32_t keys = le::U32(rec + kKeysOff);
      const uint32_t now = ApplyKeyActions(keys, q.actions);
      if (now == keys) continue;
      const uint8_t bytes[4] = {uint8_t(now), uint8_t(now >> 8), uint8_t(now >> 16),
                                uint8_t(now >> 24)};
      try {
        f.WriteAt(n * L + kKeysOff, bytes, sizeof bytes);
      } catch (const fs::ShortWrite& w) {
        // A Keys value is never left half old, half new: the bytes that
        // landed get their old values back before the failure goes on.
        try {
          f.WriteAt(w.offset(), rec + kKeysOff, w.written());
        } catch (const Failure&) {
        }
        throw;
      }
      ++result.changed;
    }
    if (count < wantedRecords) break;
    firstRecord += count;
  }
  f.Close();
  if (result.changed > 0) fs::DeleteIfExists(q.base + ".IDX");
  progress.Finished(Phase::kGlobalKeys, result.changed);
  return result;
}

}  // namespace tav::maint
