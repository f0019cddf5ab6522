/*
 * Judges file images held in memory by cutting the user files into records at a declared stride
 * and matching them against the images from before the run. Problems looks for each original
 * record in the user file, the purged-users file and the backup, ignoring the fields the operation
 * may change. Canonical reduces the files to a text that does not depend on where descriptions lie
 * in USER.EXT, so the results of two runs can be compared as strings. Nothing here reads or writes
 * the disk.
 */
#include "reliability/file_checks.h"

#include <cstring>
#include <functional>
#include <set>

#include "platform/le.h"
#include "userfile/description.h"
#include "userfile/user_record.h"

namespace tav::crash {
namespace {

// Byte offsets into a record's image. The byte at kRecLenOff gives the stride in units of 20
// bytes, so 23 means 460.
constexpr int kSlotOff = 108, kStatusOff = 164, kKeysOff = 196, kExtOff = 236, kRecLenOff = 161;

// A missing file reads as an empty one; callers that must tell them apart check the map
// themselves.
std::string Get(const Files& f, const char* name) {
  auto i = f.find(name);
  return i == f.end() ? std::string() : i->second;
}

// The image with the fields `op` sets cleared.
std::string Normalized(std::string image, Operation op) {
  // Works on the by-value copy. The image must reach past the last field cleared, which RecordsOf
  // ensures by cutting full-size images.
  auto clear = [&](int off, int width) { std::memset(image.data() + off, 0, size_t(width)); };
  switch (op) {
    // A record moved between files of different strides declares its new one.
    case Operation::kPurge:
      clear(kExtOff, 4);
      clear(kRecLenOff, 1);
      break;
    case Operation::kAddDescription:
      clear(kExtOff, 4);
      break;
    case Operation::kRestoreMove:
      clear(kRecLenOff, 1);
      clear(kStatusOff, 2);
      clear(kSlotOff, 2);
      break;
    case Operation::kGlobalKeys:
      clear(kKeysOff, 4);
      break;
    // Nothing is cleared, so a sorted save must keep each image byte for byte.
    case Operation::kSortedSave:
      break;
  }
  return image;
}

// Tails are compared over their common length, because a move between files may change the stride.
// With strides of 480 and 500, the tails are 20 and 40 bytes and the first 20 must agree.
bool SameRecord(const Found& a, const Found& b, Operation op) {
  if (Normalized(a.image, op) != Normalized(b.image, op)) return false;
  const size_t common = std::min(a.tail.size(), b.tail.size());
  return a.tail.compare(0, common, b.tail, 0, common) == 0;
}

std::string DescriptionAt(const std::string& ext, int32_t off, uint16_t owner, bool* ok) {
  *ok = true;
  // Offset 0 means the record has no description, which is valid.
  if (off == 0) return "";
  std::string text;
  // Reads past the end are cut short: asking for 50 bytes at 80 of a 100-byte file gives 20, and
  // at 100 gives 0.
  auto readAt = [&](int64_t at, void* buf, size_t n) -> size_t {
    if (at < 0 || size_t(at) >= ext.size()) return 0;
    const size_t got = std::min(n, ext.size() - size_t(at));
    std::memcpy(buf, ext.data() + at, got);
    return got;
  };
  // The 16-bit number at the start of the entry must equal the owner's slot, so an offset leading
  // to another user's text fails too.
  if (off < 0 || ext.compare(0, 2, "C!") != 0 || !ReadDescriptionText(off, readAt, text) ||
      le::U16(reinterpret_cast<const uint8_t*>(ext.data()) + off) != owner) {
    *ok = false;
    return "?";
  }
  return text;
}

}  // namespace

std::vector<Found> RecordsOf(const std::string& bytes, std::string* rest) {
  std::vector<Found> out;
  // Set up front so that the early returns report the whole input as left over.
  if (rest) *rest = bytes;
  if (bytes.size() < size_t(UserRecord::kSize)) return out;
  // The first record's stride applies to the whole file. At 24 it is 480, so 1000 bytes give two
  // records and 40 left over.
  const size_t L = size_t(uint8_t(bytes[kRecLenOff])) * 20;
  // Also rejects a stride of 0, with which the loop below would never advance.
  if (L < size_t(UserRecord::kSize)) return out;
  size_t at = 0;
  for (; at + L <= bytes.size(); at += L)
    out.push_back({bytes.substr(at, UserRecord::kSize),
                   bytes.substr(at + UserRecord::kSize, L - UserRecord::kSize)});
  if (rest) *rest = bytes.substr(at);
  return out;
}

// The name starts the image and ends at its first zero byte.
std::string NameOf(const Found& r) { return std::string(r.image.c_str()); }

std::vector<std::string> Problems(const Files& original, const Files& now,
                                  const CheckOptions& options) {
  std::vector<std::string> problems;
  std::string origTail;
  const std::vector<Found> origUsers = RecordsOf(Get(original, "USER.BBS"), &origTail);
  std::vector<Found> originals = origUsers;
  for (const Found& r : RecordsOf(Get(original, "USER.PRG"))) originals.push_back(r);
  // Needs at least one record in the original user file, since front() on an empty vector is
  // undefined.
  const int64_t L = int64_t(origUsers.front().tail.size()) + UserRecord::kSize;

  // The user file: whole, its first record declaring the stride, the tail
  // it had carried along.
  if (!now.count("USER.BBS")) {
    problems.push_back("no user file");
    return problems;
  }
  std::string tail;
  const std::vector<Found> users = RecordsOf(now.at("USER.BBS"), &tail);
  if (users.empty() || int64_t(users[0].tail.size()) + UserRecord::kSize != L)
    problems.push_back("user file does not declare its stride");
  // Bytes past the last record are allowed only when they equal those the original file carried.
  if (tail != origTail)
    problems.push_back("user file not whole (" + std::to_string(tail.size()) +
                       " bytes past the last record)");

  std::vector<Found> purged;
  // An absent or empty purged-users file simply means no purged users.
  if (now.count("USER.PRG") && !now.at("USER.PRG").empty()) {
    std::string prgRest;
    purged = RecordsOf(now.at("USER.PRG"), &prgRest);
    if (purged.empty() || !prgRest.empty()) problems.push_back("purged-users file not whole");
  }
  // The backup may supply a missing record but is left out of the duplicate count, as it normally
  // repeats the user file.
  const std::vector<Found> backup = RecordsOf(Get(now, "USER.BAK"));

  // Every original record somewhere.
  for (const Found& o : originals) {
    bool found = false;
    for (const std::vector<Found>* file :
         std::initializer_list<const std::vector<Found>*>{&users, &purged, &backup})
      for (const Found& r : *file)
        if (!found && SameRecord(o, r, options.op)) found = true;
    if (!found) problems.push_back("lost or changed: " + NameOf(o));
  }
  // None twice between the user file and the purged-users file.
  if (!options.duplicatesAllowed) {
    // Counts by name, so names must be unique across both files to begin with.
    std::map<std::string, int> seen;
    for (const std::vector<Found>* file :
         std::initializer_list<const std::vector<Found>*>{&users, &purged})
      for (const Found& r : *file) ++seen[NameOf(r)];
    for (const auto& [name, n] : seen)
      if (n > 1) problems.push_back("twice: " + name);
  }
  // Every ExtOffset of the user file leads to an entry of its owner.
  const std::string ext = Get(now, "USER.EXT");
  for (const Found& r : users) {
    if (!options.descriptions) break;
    const auto* b = reinterpret_cast<const uint8_t*>(r.image.data());
    bool ok;
    DescriptionAt(ext, int32_t(le::U32(b + kExtOff)), le::U16(b + kSlotOff), &ok);
    if (!ok) problems.push_back("ExtOffset of " + NameOf(r) + " leads nowhere of its own");
  }
  return problems;
}

std::string Canonical(const Files& files) {
  std::string out;
  const std::string ext = Get(files, "USER.EXT");
  for (const char* name : {"USER.BBS", "USER.PRG"}) {
    out += std::string(name) + ":\n";
    std::string rest;
    // Taken by value, because the offset is zeroed below once its text has been read.
    for (Found r : RecordsOf(Get(files, name), &rest)) {
      auto* b = reinterpret_cast<uint8_t*>(r.image.data());
      bool ok;
      const std::string text =
          DescriptionAt(ext, int32_t(le::U32(b + kExtOff)), le::U16(b + kSlotOff), &ok);
      le::PutU32(b + kExtOff, 0);
      // The hash covers image and tail. std::hash promises equal results only within one
      // execution, so this text must not be stored for a later run.
      out += NameOf(r) + " " + std::to_string(std::hash<std::string>{}(r.image + r.tail)) + " [" +
             text + "]\n";
    }
    out += "rest " + std::to_string(rest.size()) + "\n";
  }
  out += "files:";
  // Only the names are listed, so a stray file shows up here but a change in its contents does
  // not.
  for (const auto& [name, bytes] : files)
    if (name != "TAV.LOG" && name != "USER.BAK" && name != "USER.EXB" && name != "USER.IDX")
      out += " " + name;
  return out;
}

std::vector<std::string> Temporaries(const Files& original, const Files& now) {
  // Names an operation may leave behind even when the installation started without them.
  static const std::set<std::string> kept = {"USER.BBS", "USER.PRG", "USER.EXT", "USER.BAK",
                                             "USER.EXB", "USER.IDX", "TAV.LOG"};
  std::vector<std::string> out;
  for (const auto& [name, bytes] : now)
    if (!original.count(name) && !kept.count(name)) out.push_back(name);
  return out;
}

}  // namespace tav::crash
