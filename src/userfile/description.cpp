#include "userfile/description.h"

#include <cstdint>
#include <string>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/le.h"
#include "userfile/user_store.h"

namespace tav {
bool AddDescription(UserStore& s, std::string_view text165, std::string* why) {
  size_t end = text165.find_last_not_of(' ');
  std::string_view text =
      end == std::string_view::npos ? std::string_view() : text165.substr(0, end + 1);
  if (text.empty()) {
    s.rec.SetExtOffset(0);
    return true;
  }
  // An entry longer than 166 bytes would never be shown again.
  if (text.size() > kMaxDescriptionText) text = text.substr(0, kMaxDescriptionText);

  // The whole entry goes out in one append, so two nodes adding at the same
  // moment each get an entry of their own, and ExtOffset is where ours landed.
  const uint16_t slot = s.rec.LastReadSlot();
  const uint16_t n = uint16_t(text.size() + 1);
  std::string entry(4, '\0');
  le::PutU16(entry.data(), slot);
  le::PutU16(entry.data() + 2, n);
  entry += text;
  entry += '\0';

  const std::string path = DescriptionPath(s);
  auto shown = [](const std::string& p) { return cp437::ShownName(p); };
  try {
    if (!fs::FileExists(path)) {
      // Only next to a user file of this base: a wrong base must not leave
      // description files in odd places.
      if (!fs::AnyFileMatches(s.base, "*.*")) {
        if (why) *why = "no files of " + shown(s.base) + " exist, so " + shown(path) + " was not created";
        return false;
      }
      // Written with its header in one step; a node that creates it at the
      // same moment makes this a no-op.
      fs::CreateExclusive(path, "C!");
    }
    fs::File f(path, fs::Mode::kAppend);
    // An empty file (made by hand, or cut short) has lost its header: an
    // entry at offset 0 would read as "no description". The header goes in
    // front of the entry, in the same single write.
    const int64_t length = f.Length();
    const bool headerless = length == 0;
    // An entry that no ExtOffset could point at is refused before anything
    // is written, so a retry does not grow the file with junk.
    auto noRoom = [&](int64_t at) {
      if (why) *why = shown(path) + " has no room for an entry at offset " + std::to_string(at);
      return false;
    };
    if (!headerless && (length < 2 || length > INT32_MAX)) return noRoom(length);
    if (headerless) entry.insert(0, "C!");
    // Part of an entry is cut off again while it ends the file. Behind
    // another node's entry it stays: nothing points at it, and the next
    // purge's compaction leaves it out.
    int64_t at = f.AppendWhole(entry.data(), entry.size());
    f.Close();
    if (headerless) at += 2;
    // Another writer may have appended in between.
    if (at < 2 || at > INT32_MAX) return noRoom(at);
    s.rec.SetExtOffset(int32_t(at));
    return true;
  } catch (const Failure& e) {
    if (why) *why = "could not write " + shown(path) + ": " + e.what();
    return false;
  }
}

}  // namespace tav
