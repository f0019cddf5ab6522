#include "maintenance/last_read.h"

#include <optional>
#include <string>

#include "platform/durable.h"
#include "platform/errors.h"

namespace tav::maint {
namespace {

// The fixed part must reach the type byte at 44.
constexpr int64_t kFixedNeeded = 45;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool IsSep(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The area's last-read file and its entry size, from the area's path and
// type; nullopt for types without one and for paths that name nothing.
struct LastReadFile {
  std::string path;
  int entrySize;
};
std::optional<LastReadFile> LastReadFileOf(std::string path, uint8_t type) {
  for (char& c : path) c = Upper(c);
  if (type == 1) {
    if (!IsSep(path.back())) path += '\\';
    return LastReadFile{path + "LASTREAD.BBS", 2};
  }
  if (type == 2) {
    if (IsSep(path.back())) path.pop_back();
    if (path.empty()) return std::nullopt;  // no base name: ".SQL" would be no area's file
    return LastReadFile{path + ".SQL", 4};
  }
  return std::nullopt;
}

class Walk {
 public:
  Walk(const std::vector<uint16_t>& slots, Progress& progress)
      : slots_(slots), progress_(progress) {}

  // One area entry at `e` with its lengths; true when its last-read file changed.
  bool Area(fs::File& areas, int64_t e, int64_t fixed, uint16_t heapLength) {
    if (fixed < kFixedNeeded || heapLength == 0) return false;
    uint8_t head[kFixedNeeded];
    if (areas.ReadAt(e, head, sizeof head) != sizeof head) return false;
    const uint16_t pathOffset = Word(head + 12);
    const uint8_t type = head[44];
    if (type != 1 && type != 2) return false;
    if (pathOffset >= heapLength) return false;
    std::string heap(heapLength, '\0');
    if (areas.ReadAt(e + fixed, heap.data(), heap.size()) != heap.size()) return false;
    const size_t nul = heap.find('\0', pathOffset);
    if (nul == std::string::npos || nul == pathOffset) return false;  // no NUL, or empty
    const std::optional<LastReadFile> target =
        LastReadFileOf(heap.substr(pathOffset, nul - pathOffset), type);
    if (!target) return false;
    return Clear(*target);
  }

 private:
  bool Clear(const LastReadFile& target) {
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
    const int64_t length = file->Length();
    static constexpr char kZeros[4] = {};
    bool changed = false;
    for (const uint16_t slot : slots_) {
      if (slot == 0) continue;  // slot 0 is nobody's to give back
      const int64_t offset = int64_t(slot) * target.entrySize;
      // Only entries wholly inside the file: never extend it.
      if (offset + target.entrySize > length) continue;
      file->WriteAt(offset, kZeros, size_t(target.entrySize));
      changed = true;
    }
    return changed;
  }

  const std::vector<uint16_t>& slots_;
  Progress& progress_;
  uint32_t reached_ = 0;
};

}  // namespace

uint32_t ClearLastReadPointers(std::string_view messageAreaFileHost,
                               const std::vector<uint16_t>& slots, Progress& progress) {
  progress.PhaseBegins(Phase::kLastRead);
  std::optional<fs::File> areas;
  try {
    areas = fs::OpenExisting(messageAreaFileHost, fs::Mode::kRead);
  } catch (const Failure&) {
    return 0;  // the clean-up never stops the purge
  }
  if (!areas) return 0;

  Walk walk(slots, progress);
  uint32_t changed = 0;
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
        if (walk.Area(*areas, e, fixed, heapLength)) ++changed;
      } catch (const Failure&) {
        // This area's trouble; the next one may be fine.
      }
      e += fixed + heapLength;
    }
  } catch (const Failure&) {
    // The area file itself became unreadable: the areas done so far stand.
  }
  return changed;
}

}  // namespace tav::maint
