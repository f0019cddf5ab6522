#include "app/purge_preview.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include "app/messages.h"
#include "maintenance/journal.h"
#include "maintenance/last_read.h"
#include "maintenance/node_check.h"
#include "maintenance/purge.h"
#include "maintenance/tag_files.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/le.h"
#include "platform/signals.h"
#include "startup/command_line.h"

namespace tav {
namespace {

constexpr int kImage = UserRecord::kSize;

// The name as the purge's list and log show it: cut at its first NUL,
// padded with blanks to 36.
std::string ListName(const uint8_t* rec) {
  const char* p = reinterpret_cast<const char*>(rec + UserRecord::kNameOff);
  std::string name(p, strnlen(p, UserRecord::kNameWidth));
  name.resize(UserRecord::kNameWidth, ' ');
  return name;
}

// The last-read files a purge that clears `slots` would write to: those
// holding an entry of one of them, wholly inside the file, that is not
// zero already.
std::vector<std::string> LastReadFilesTouched(const std::string& messageAreaFile,
                                              const std::vector<uint16_t>& slots) {
  std::vector<std::string> out;
  if (slots.empty()) return out;
  for (const maint::LastReadTarget& t : maint::LastReadFilesOf(messageAreaFile)) {
    std::optional<fs::File> f = fs::OpenExisting(t.path, fs::Mode::kRead);
    if (!f) continue;
    const int64_t length = f->Length();
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(length, 0)));
    bytes.resize(f->ReadAt(0, bytes.data(), bytes.size()));
    for (const uint16_t s : slots) {
      const size_t at = size_t(s) * size_t(t.entrySize);
      if (at + size_t(t.entrySize) > bytes.size()) continue;
      if (std::any_of(bytes.begin() + long(at), bytes.begin() + long(at + size_t(t.entrySize)),
                      [](uint8_t b) { return b != 0; })) {
        out.push_back(t.path);
        break;
      }
    }
  }
  return out;
}

// The tag files of `slots` that stand in the tag directory, as the purge
// would find them (one listing, names ignoring case).
std::vector<std::string> TagFilesTouched(const std::string& tagDirectory,
                                         const std::vector<uint16_t>& slots) {
  std::vector<std::string> out;
  if (slots.empty()) return out;
  std::unordered_set<std::string> wanted;
  for (const uint16_t s : slots)
    if (s != 0) wanted.insert(maint::TagFileName(s));
  for (const std::string& name : fs::ListDirectory(tagDirectory))
    if (wanted.count(UpperAscii(name))) out.push_back(tagDirectory + name);
  return out;
}

}  // namespace

int RunPurgePreview(App& app, const std::function<void(const std::string&)>& note) {
  BatchConsole& out = app.out;
  const char sound = app.cfg.soundChar;
  const std::string& userPath = app.store.userPath;

  // The purge's heading, without clearing the screen: the list below stays
  // on the terminal as it would in a file.
  ShowBanner(out);
  out.SetFg(app.colors.lightRed);
  out.Line(" Purging:                             Reason:");
  out.SetFg(app.colors.lightMagenta);
  out.Line(" " + std::string(36, '\xC4') + " " + std::string(41, '\xC4'));

  // What would stop a purge now is said first; the file is listed all the
  // same, as it stands.
  if (maint::NodeOnLine(app.host.systemPath)) {
    out.SetFg(app.colors.yellow);
    out.Line(std::string(" ACTIVE*.BBS Found!  Purge Later...") + sound);
  }
  const std::optional<fs::WholeFileLock> lock = maint::TakeReadingLock(userPath);
  if (!lock) {
    out.SetFg(app.colors.yellow);
    out.Line(maint::BusyText(userPath) + sound);
  }
  out.Flush();
  for (const std::string& pending : maint::PendingLeftovers(app.store.base)) note(pending);

  const maint::PurgeInput in =
      maint::PurgeInputFor(app.store, app.host, app.cfg, app.tables, app.clock.Now());
  fs::File user(userPath, fs::Mode::kRead);
  const int64_t length = user.Length();
  uint8_t first[kImage];
  if (length < kImage) Throw(Fail::kRecordLength, "user file shorter than one record: " + userPath);
  user.ReadExact(0, first, kImage);
  const int64_t stride = int64_t(first[UserRecord::kRecLen20Off]) * 20;
  if (stride < kImage || length < stride)
    Throw(Fail::kRecordLength, "user file without a usable record length: " + userPath);
  const int64_t records = length / stride;

  // Slots of the users it would purge, once each, and of those it keeps: a
  // slot a kept user shares is not cleared.
  std::vector<uint16_t> purgedSlots;
  std::vector<bool> purgedSeen(65536, false), keptSlot(65536, false);
  std::map<uint16_t, int64_t> perLevel;
  int64_t purged = 0;
  const int64_t perChunk = fs::RecordsPerChunk(stride);
  std::vector<uint8_t> block;
  UserRecord rec;
  out.SetFg(app.colors.textFg);
  for (int64_t at = 0; at < records; at += perChunk) {
    if (TerminationRequested()) {
      out.SetFg(kPlainFg);
      out.Flush();
      return 1;
    }
    const int64_t count = std::min(perChunk, records - at);
    block.resize(size_t(count * stride));
    user.ReadExact(at * stride, block.data(), block.size());
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t* src = &block[size_t(k * stride)];
      std::memcpy(rec.bytes.data(), src, kImage);
      const uint16_t slot = rec.U16(UserRecord::kLastReadSlotOff);
      const maint::PurgeVerdict v = maint::PurgeDecision(rec, at + k, in.classes, in.today);
      if (!v.purge) {
        keptSlot[slot] = true;
        continue;
      }
      ++purged;
      ++perLevel[rec.Priv()];
      if (slot > 0 && !purgedSeen[slot]) {
        purgedSeen[slot] = true;
        purgedSlots.push_back(slot);
      }
      out.WriteGlyphs(" " + ListName(src) + v.reason);
      out.Write("\n");
    }
  }
  user.Close();

  std::vector<uint16_t> cleared;
  for (const uint16_t s : purgedSlots)
    if (!keptSlot[s]) cleared.push_back(s);
  const std::vector<std::string> lastRead = LastReadFilesTouched(in.messageAreaFile, cleared);
  const std::vector<std::string> tags = TagFilesTouched(in.tagDirectory, cleared);

  out.Line();
  out.SetFg(app.colors.lightMagenta);
  out.Line(" Last read files it would change: " + std::to_string(lastRead.size()));
  out.SetFg(app.colors.textFg);
  for (const std::string& p : lastRead) out.Line("   " + p);
  out.SetFg(app.colors.lightGreen);
  out.Line(" MTAG files it would delete: " + std::to_string(tags.size()));
  out.SetFg(app.colors.textFg);
  for (const std::string& p : tags) out.Line("   " + p);
  if (!perLevel.empty()) {
    out.SetFg(app.colors.lightMagenta);
    out.Line(" Users it would purge per access class:");
    out.SetFg(app.colors.textFg);
    for (const auto& [level, n] : perLevel) {
      std::string name;
      for (const AccessClass& c : app.tables.classTable)
        if (c.level == level) name = c.name.substr(0, c.name.find_last_not_of(' ') + 1);
      std::string line = "   Level " + std::to_string(level);
      if (!name.empty()) line += " (" + name + ")";
      line.resize(std::max<size_t>(line.size(), 28), ' ');
      out.Line(line + std::to_string(n));
    }
  }
  out.SetFg(app.colors.yellow);
  if (purged == 0)
    out.Line(" No users to purge...");
  else
    out.Line(" Would purge " + std::to_string(purged) + " user(s).");
  out.Line(" Dry run: no file was changed.");
  out.SetFg(kPlainFg);
  out.Flush();
  return TerminationRequested() ? 1 : 0;
}

}  // namespace tav
