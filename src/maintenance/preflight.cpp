#include "maintenance/preflight.h"

#include <optional>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/identity.h"

namespace tav::maint {
namespace {

// The fixed part of an area entry reaches its type byte at 44.
constexpr int64_t kFixedNeeded = 45;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool IsSep(char c) { return c == '\\' || c == '/'; }

// The last-read file of one area entry at `e`; nullopt when the entry names
// none.
std::optional<std::string> AreaFile(fs::File& areas, int64_t e, int64_t fixed,
                                    uint16_t heapLength) {
  if (fixed < kFixedNeeded || heapLength == 0) return std::nullopt;
  uint8_t head[kFixedNeeded];
  if (areas.ReadAt(e, head, sizeof head) != sizeof head) return std::nullopt;
  const uint16_t pathOffset = Word(head + 12);
  const uint8_t type = head[44];
  if ((type != 1 && type != 2) || pathOffset >= heapLength) return std::nullopt;
  std::string heap(heapLength, '\0');
  if (areas.ReadAt(e + fixed, heap.data(), heap.size()) != heap.size()) return std::nullopt;
  const size_t nul = heap.find('\0', pathOffset);
  if (nul == std::string::npos || nul == pathOffset) return std::nullopt;
  std::string path = heap.substr(pathOffset, nul - pathOffset);
  for (char& c : path)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (type == 1) return path + (IsSep(path.back()) ? "" : "\\") + "LASTREAD.BBS";
  if (IsSep(path.back())) path.pop_back();
  if (path.empty()) return std::nullopt;
  return path + ".SQL";
}

}  // namespace

std::vector<std::string> LastReadFilesOf(std::string_view messageAreaFileHost) {
  std::vector<std::string> out;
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
        if (std::optional<std::string> f = AreaFile(*areas, e, fixed, heapLength))
          out.push_back(std::move(*f));
      } catch (const Failure&) {
        // The clean-up skips this area as well.
      }
      e += fixed + heapLength;
    }
  } catch (const Failure&) {
    // The clean-up stops where the file became unreadable, and so does this.
  }
  return out;
}

void PreflightPurgeWrites(const PurgeInput& in) {
  // A last-read file that stands but may not be written would be passed
  // over after the replace, its purged slots left for the next users.
  for (const std::string& f : LastReadFilesOf(in.messageAreaFile))
    fs::OpenExisting(f, fs::Mode::kReadWrite);
  if (in.tagDirectory.empty()) return;
  const std::optional<bool> tags = ident::MayChangeEntriesOf(in.tagDirectory);
  if (tags && !*tags)
    Throw(Fail::kDelete, "cannot delete message-tag files in " + in.tagDirectory +
                             ": the directory may not be listed and written by this account");
}

}  // namespace tav::maint
