#include "maintenance/last_read.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/mapping.h"

namespace tav::maint {
namespace {

// The fixed part must reach the type byte at 44.
constexpr int64_t kFixedNeeded = 45;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool IsSep(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The area's last-read file and its entry size, from the area's path and
// type; nullopt for types without one and for paths that name nothing.
std::optional<LastReadTarget> LastReadFileOf(std::string path, uint8_t type) {
  for (char& c : path) c = Upper(c);
  if (type == 1) {
    if (!IsSep(path.back())) path += '\\';
    return LastReadTarget{path + "LASTREAD.BBS", 2};
  }
  if (type == 2) {
    if (IsSep(path.back())) path.pop_back();
    if (path.empty()) return std::nullopt;  // no base name: ".SQL" would be no area's file
    return LastReadTarget{path + ".SQL", 4};
  }
  return std::nullopt;
}

// The last-read file of the area entry at `e` with its lengths.
std::optional<LastReadTarget> AreaTarget(fs::File& areas, int64_t e, int64_t fixed,
                                         uint16_t heapLength) {
  if (fixed < kFixedNeeded || heapLength == 0) return std::nullopt;
  uint8_t head[kFixedNeeded];
  if (areas.ReadAt(e, head, sizeof head) != sizeof head) return std::nullopt;
  const uint16_t pathOffset = Word(head + 12);
  const uint8_t type = head[44];
  if (type != 1 && type != 2) return std::nullopt;
  if (pathOffset >= heapLength) return std::nullopt;
  std::string heap(heapLength, '\0');
  if (areas.ReadAt(e + fixed, heap.data(), heap.size()) != heap.size()) return std::nullopt;
  const size_t nul = heap.find('\0', pathOffset);
  if (nul == std::string::npos || nul == pathOffset) return std::nullopt;  // no NUL, or empty
  return LastReadFileOf(heap.substr(pathOffset, nul - pathOffset), type);
}

bool Zero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Zeroes the entries of `slots` (sorted, all inside the mapping) that are not
// zero already. Runs under RunMappedAccess: a fault stops it where it is.
struct MappedClear {
  uint8_t* map;
  const uint16_t* slots;
  size_t count;
  int entrySize;
  volatile bool wrote;
};
void ZeroMapped(void* context) {
  MappedClear& c = *static_cast<MappedClear*>(context);
  for (size_t i = 0; i < c.count; ++i) {
    uint8_t* p = c.map + size_t(c.slots[i]) * size_t(c.entrySize);
    if (Zero(p, c.entrySize)) continue;
    c.wrote = true;
    std::memset(p, 0, size_t(c.entrySize));
  }
}

// The same by reads of the span in blocks and one positioned write per run of
// adjacent entries to clear. Throws Failure.
bool ZeroPositioned(fs::File& file, const uint16_t* slots, size_t count, int entrySize) {
  static constexpr size_t kBlock = 64 * 1024;
  static constexpr uint8_t kZeros[4096] = {};
  std::vector<uint8_t> block;
  int64_t blockAt = -1;
  bool changed = false;
  int64_t runAt = -1, runEnd = -1;  // the pending run of entries to clear
  auto writeRun = [&] {
    for (int64_t at = runAt; at < runEnd;) {
      const size_t n = size_t(std::min<int64_t>(runEnd - at, int64_t(sizeof kZeros)));
      file.WriteAt(at, kZeros, n);
      at += int64_t(n);
    }
    changed = true;
  };
  for (size_t i = 0; i < count; ++i) {
    const int64_t at = int64_t(slots[i]) * entrySize;
    if (blockAt < 0 || at + entrySize > blockAt + int64_t(block.size())) {
      // The next block starts at this entry, so an entry never straddles two.
      const int64_t last = int64_t(slots[count - 1]) * entrySize + entrySize;
      block.resize(size_t(std::min<int64_t>(int64_t(kBlock), last - at)));
      blockAt = at;
      file.ReadExact(blockAt, block.data(), block.size());
    }
    if (Zero(block.data() + (at - blockAt), entrySize)) continue;
    if (at != runEnd) {
      if (runAt >= 0) writeRun();
      runAt = at;
    }
    runEnd = at + entrySize;
  }
  if (runAt >= 0) writeRun();
  return changed;
}

class Walk {
 public:
  Walk(const std::vector<uint16_t>& slots, Progress& progress, LastReadWrites writes)
      : progress_(progress), writes_(writes) {
    // Sorted and once each: every file is then cleared front to back.
    for (const uint16_t slot : slots)
      if (slot != 0) slots_.push_back(slot);  // slot 0 is nobody's to give back
    std::sort(slots_.begin(), slots_.end());
    slots_.erase(std::unique(slots_.begin(), slots_.end()), slots_.end());
  }

  // Clears the purged slots in one area's last-read file; true when it
  // changed.
  bool Clear(const LastReadTarget& target) {
    std::optional<fs::File> file;
    bool openable = true;
    try {
      file = fs::OpenExisting(target.path, fs::Mode::kReadWrite);  // never created
    } catch (const Failure&) {
      openable = false;  // there, but not ours to write
    }
    if (openable && !file) return false;
    progress_.LastReadFileReached(reached_++);
    if (!openable) return false;
    const int size = target.entrySize;
    // Only entries wholly inside the file: never extend it.
    const int64_t whole = file->Length() / size;
    const size_t count = size_t(
        std::lower_bound(slots_.begin(), slots_.end(), whole,
                         [](uint16_t slot, int64_t end) { return int64_t(slot) < end; }) -
        slots_.begin());
    if (count == 0) return false;
    const size_t span = (size_t(slots_[count - 1]) + 1) * size_t(size);
    if (writes_ == LastReadWrites::kMapped) {
      // As a failed write would, an injected fault skips the area.
      if (fault::Point(fault::Op::kWrite) != 0) return false;
      if (std::optional<fs::Mapping> map = fs::Mapping::Map(*file, 0, span, true)) {
        // A fault (the file cut short under the mapping) ends this area only.
        MappedClear clear{map->data(), slots_.data(), count, size, false};
        fs::RunMappedAccess(ZeroMapped, &clear);
        return clear.wrote;
      }
      // A file system without shared mappings: the positioned writes.
    }
    return ZeroPositioned(*file, slots_.data(), count, size);
  }

  std::vector<uint16_t> slots_;
  Progress& progress_;
  LastReadWrites writes_;
  uint32_t reached_ = 0;
};

}  // namespace

std::vector<LastReadTarget> LastReadFilesOf(std::string_view messageAreaFileHost) {
  std::vector<LastReadTarget> out;
  if (messageAreaFileHost.empty()) return out;
  std::optional<fs::File> areas = fs::OpenExisting(messageAreaFileHost, fs::Mode::kRead);
  if (!areas) return out;
  try {
    const int64_t length = areas->Length();
    int64_t e = 4;  // past the header
    while (e < length) {
      uint8_t lengths[6];
      if (areas->ReadAt(e, lengths, sizeof lengths) != sizeof lengths) break;
      const int64_t fixed = int64_t(Word(lengths)) + 8 * int64_t(Word(lengths + 2));
      const uint16_t heapLength = Word(lengths + 4);
      if (fixed + heapLength == 0) break;
      try {
        if (std::optional<LastReadTarget> t = AreaTarget(*areas, e, fixed, heapLength))
          out.push_back(std::move(*t));
      } catch (const Failure&) {
        // This area's trouble; the next one may be fine.
      }
      e += fixed + heapLength;
    }
  } catch (const Failure&) {
    // The area file itself became unreadable: the areas read so far stand.
  }
  return out;
}

uint32_t ClearLastReadPointers(std::string_view messageAreaFileHost,
                               const std::vector<uint16_t>& slots, Progress& progress,
                               LastReadWrites writes) {
  progress.PhaseBegins(Phase::kLastRead);
  std::vector<LastReadTarget> targets;
  try {
    targets = LastReadFilesOf(messageAreaFileHost);
  } catch (const Failure&) {
    return 0;  // the clean-up never stops the purge
  }
  Walk walk(slots, progress, writes);
  uint32_t changed = 0;
  for (const LastReadTarget& t : targets) {
    try {
      if (walk.Clear(t)) ++changed;
    } catch (const Failure&) {
      // This area's trouble; the next one may be fine.
    }
  }
  return changed;
}

}  // namespace tav::maint
