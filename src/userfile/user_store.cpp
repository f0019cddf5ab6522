#include "userfile/user_store.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "userfile/conversions.h"
#include "userfile/description.h"

namespace tav {
namespace {

constexpr int kImage = UserRecord::kSize;

std::string Str(int64_t v) { return std::to_string(v); }

}  // namespace

void RefreshFlagTexts(UserStore& s) {
  s.bitsText = FlagsToText(s.rec.Bits(), "Y", "N");
  s.bits2Text = FlagsToText(s.rec.Bits2(), "Y", "N");
}

std::string IndexPath(const UserStore& s) { return s.base + ".IDX"; }
std::string DescriptionPath(const UserStore& s) { return s.base + ".EXT"; }

namespace {

// The record length the first record of an open file declares, checked as
// CountRecords documents; `first` receives that record.
int32_t DeclaredLength(fs::File& f, int64_t length, const std::string& name, UserRecord& first) {
  if (length < kImage)
    throw BadUserFile{"User file " + name + " is shorter than one record (" + Str(length) +
                      " bytes)."};
  f.ReadExact(0, first.bytes.data(), kImage);
  const int recLen20 = first.RecLen20();
  const int32_t L = recLen20 * 20;
  if (L == 0) Throw(Fail::kRecordLength, "record length 0 in " + name);
  // Below 460 bytes every 460-byte write would run into the next record.
  if (L < kImage)
    throw BadUserFile{"User file " + name + " has a record length of " + Str(L) +
                      " bytes (RecLen20 " + Str(recLen20) + "); at least 460 are needed."};
  if (length < L)
    throw BadUserFile{"User file " + name + " is shorter than one record (" + Str(length) +
                      " bytes, record length " + Str(L) + ")."};
  if (length / L - 1 > std::numeric_limits<int32_t>::max())
    Throw(Fail::kRange, "too many records in " + name);
  return L;
}

}  // namespace

int32_t CountRecords(UserStore& s, std::string_view path, bool emptyAllowed) {
  fs::File f(path, fs::Mode::kRead);
  const int64_t length = f.Length();
  if (length == 0 && emptyAllowed) return -1;
  const int32_t L = DeclaredLength(f, length, std::string(path), s.rec);
  f.Close();
  s.recAsRead = s.rec;
  s.recordLength = L;
  return int32_t(length / L - 1);
}

namespace {

// Makes the sorted view's order hold exactly the records 0 .. count - 1:
// entries past the end go, records it lacks are added in file order. The
// current record keeps its place when it is still in the file.
void FitSortOrder(UserStore& s, int64_t count) {
  const int64_t current = PhysicalIndex(s, s.currentRecord);
  std::vector<uint8_t> held(size_t(count), 0);
  std::vector<int32_t> order;
  order.reserve(size_t(count));
  for (int32_t p : s.sortOrder) {
    if (p < 0 || p >= count || held[size_t(p)]) continue;
    held[size_t(p)] = 1;
    order.push_back(p);
  }
  for (int64_t p = 0; p < count; ++p)
    if (!held[size_t(p)]) order.push_back(int32_t(p));
  s.sortOrder = std::move(order);
  if (current >= 0 && current < count) {
    auto at = std::find(s.sortOrder.begin(), s.sortOrder.end(), int32_t(current));
    s.currentRecord = int32_t(at - s.sortOrder.begin());
  }
}

}  // namespace

namespace {

// The user of a record: the slot and the name it was read with.
bool SameUser(const uint8_t* image, const UserRecord& user) {
  return le::U16(image + UserRecord::kLastReadSlotOff) == user.LastReadSlot() &&
         std::equal(image + UserRecord::kNameOff,
                    image + UserRecord::kNameOff + UserRecord::kNameWidth,
                    user.bytes.begin() + UserRecord::kNameOff);
}

// Records per block of the scans below: about 64 KiB.
int64_t PerBlock(int64_t L) { return std::max<int64_t>(1, (1 << 16) / L); }

// Calls visit(record number, image) for every whole record of an open file,
// read in blocks; stops early when visit returns false.
template <class Visit>
void EachRecord(fs::File& f, int64_t count, int64_t L, Visit&& visit) {
  const int64_t perBlock = PerBlock(L);
  std::vector<uint8_t> block;
  for (int64_t first = 0; first < count; first += perBlock) {
    const int64_t n = std::min(perBlock, count - first);
    block.resize(size_t(n * L));
    f.ReadExact(first * L, block.data(), block.size());
    for (int64_t i = 0; i < n; ++i)
      if (!visit(first + i, &block[size_t(i * L)])) return;
  }
}

constexpr int64_t kNoUser = -1, kUserTwice = -2;

// The one record of the file with the slot and name of `user`; kNoUser or
// kUserTwice when there is none or more than one.
int64_t FindUser(fs::File& f, int64_t count, int64_t L, const UserRecord& user) {
  int64_t found = kNoUser;
  EachRecord(f, count, L, [&](int64_t n, const uint8_t* image) {
    if (!SameUser(image, user)) return true;
    if (found != kNoUser) {
      found = kUserTwice;
      return false;
    }
    found = n;
    return true;
  });
  return found;
}

int32_t CountTagged(fs::File& f, int64_t count, int64_t L) {
  int64_t tags = 0;
  EachRecord(f, count, L, [&](int64_t, const uint8_t* image) {
    if (int16_t(le::U16(image + UserRecord::kStatusOff)) == 4) ++tags;
    return true;
  });
  return int32_t(std::min<int64_t>(tags, std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool FollowFile(UserStore& s, fs::File& f) {
  if (!s.fileId || *s.fileId == f.Id()) return false;
  const int64_t length = f.Length();
  UserRecord first;
  const int32_t L = DeclaredLength(f, length, s.userPath, first);
  SortOff(s);
  s.recordLength = L;
  s.fileId = f.Id();
  s.highestRecord = int32_t(length / L - 1);
  s.currentRecord = std::clamp(s.currentRecord, 0, std::max(s.highestRecord, 0));
  if (s.restoreMode) s.tagCount = CountTagged(f, int64_t(s.highestRecord) + 1, L);
  return true;
}

int32_t RefreshCount(UserStore& s) {
  int64_t length;
  {
    fs::File f(s.userPath, fs::Mode::kRead);
    FollowFile(s, f);
    length = f.Length();
  }
  int64_t count = length / s.recordLength;
  if (count - 1 > std::numeric_limits<int32_t>::max())
    Throw(Fail::kRange, "too many records in " + s.userPath);
  s.highestRecord = int32_t(count - 1);
  if (s.sortPrimary > 0 && int64_t(s.sortOrder.size()) != count) FitSortOrder(s, count);
  s.currentRecord = std::clamp(s.currentRecord, 0, std::max(s.highestRecord, 0));
  return s.highestRecord;
}

int32_t PhysicalIndex(const std::vector<int32_t>& sortOrder, int32_t n) {
  return n >= 0 && size_t(n) < sortOrder.size() ? sortOrder[size_t(n)] : n;
}

int32_t PhysicalIndex(const UserStore& s, int32_t n) {
  return s.sortPrimary > 0 ? PhysicalIndex(s.sortOrder, n) : n;
}

void ReadRecord(UserStore& s, int32_t n) {
  {
    fs::File f(s.userPath, fs::Mode::kRead);
    if (FollowFile(s, f) && n > s.highestRecord) s.currentRecord = n = std::max(s.highestRecord, 0);
    f.ReadExact(int64_t(PhysicalIndex(s, n)) * s.recordLength, s.rec.bytes.data(), kImage);
    s.fileId = f.Id();
  }
  s.recAsRead = s.rec;
  s.entryFileId.reset();
  RefreshFlagTexts(s);
  if (!s.restoreMode) LoadDescription(s);
}

UserRecord MergeEdits(const UserRecord& asRead, const UserRecord& edited,
                      const UserRecord& onDisk) {
  UserRecord out = onDisk;
  // Reserved bytes count one by one; the field loop below overrides the
  // bytes of the named fields.
  for (int i = 0; i < kImage; ++i)
    if (edited.bytes[i] != asRead.bytes[i]) out.bytes[i] = edited.bytes[i];
  for (const FieldSpan& f : RecordFields()) {
    const auto from = size_t(f.offset), to = size_t(f.offset + f.width);
    const bool changed = !std::equal(edited.bytes.begin() + from, edited.bytes.begin() + to,
                                     asRead.bytes.begin() + from);
    // A number is never a mix of two values: the whole field comes from one side.
    const UserRecord& side = changed ? edited : onDisk;
    std::copy(side.bytes.begin() + from, side.bytes.begin() + to, out.bytes.begin() + from);
  }
  return out;
}

namespace {

// The description file's identity now; FileId{} when there is none.
fs::FileId DescriptionFileId(const UserStore& s) {
  std::optional<fs::File> f = fs::File::TryOpen(DescriptionPath(s), fs::Mode::kRead);
  return f ? f->Id() : fs::FileId{};
}

// The entry the current record's new ExtOffset points at stands in a
// description file that has been replaced since (a purge compacted it
// without the entry): it is appended to the current one. When that fails
// the record keeps the ExtOffset on disk rather than point into the old file.
void RenewEntry(UserStore& s) {
  if (DescriptionFileId(s) == *s.entryFileId) return;
  if (!StoreDescription(s, s.descLines[0] + s.descLines[1] + s.descLines[2]))
    s.rec.SetExtOffset(s.recAsRead.ExtOffset());
}

// The place (physical record number) of the session's user in the open
// file, after the quick check at `p` failed: the view follows a replaced
// file and the file is searched. Throws RecordNotSaved when the user is not
// there exactly once.
int64_t LookForUser(UserStore& s, fs::File& f, int64_t p, bool sameFile) {
  if (!sameFile) FollowFile(s, f);
  const int64_t L = s.recordLength, length = f.Length();
  // A store that never read a record knows no user to look for.
  const int64_t found = s.fileId ? FindUser(f, length / L, L, s.recAsRead) : kNoUser;
  if (found >= 0) return found;
  s.recordModified = false;
  if (sameFile && (p + 1) * L > length)
    throw RecordNotSaved(RecordNotSaved::Why::kShrunk,
                         "record " + Str(p) + " lies past the end of " + s.userPath);
  throw RecordNotSaved(
      RecordNotSaved::Why::kUserGone,
      "the user of record " + Str(p) + " is " +
          (found == kUserTwice ? "in " + s.userPath + " twice" : "no longer in " + s.userPath));
}

// The view position of physical record q of a file the session follows.
int32_t ViewPositionOf(UserStore& s, int64_t q) {
  RefreshCount(s);
  if (s.sortPrimary > 0) {
    auto at = std::find(s.sortOrder.begin(), s.sortOrder.end(), int32_t(q));
    if (at != s.sortOrder.end()) return int32_t(at - s.sortOrder.begin());
  }
  return int32_t(q);
}

}  // namespace

WriteBack WriteRecord(UserStore& s) {
  // Opening for writing would create a missing file: a user file that has
  // gone must not come back as one record after a hole of zeros.
  if (!fs::FileExists(s.userPath)) Throw(Fail::kOpen, "user file missing: " + s.userPath);
  // A new description entry is written under the lock: no purge may compact
  // the description file between the check that the entry is there and the
  // record that points at it.
  std::optional<fs::WholeFileLock> lock;
  if (s.entryFileId && s.rec.ExtOffset() > 0 && s.rec.ExtOffset() != s.recAsRead.ExtOffset()) {
    const std::string userFile = s.base + ".BBS";
    lock = fs::WholeFileLock::Take(userFile, s.lockWaitMs);
    if (!lock) {
      s.recordModified = false;
      throw RecordNotSaved(RecordNotSaved::Why::kBusy, userFile);
    }
  }
  WriteBack outcome = WriteBack::kInPlace;
  UserRecord merged;
  {
    fs::File f(s.userPath, fs::Mode::kReadWrite);
    const bool sameFile = !s.fileId || *s.fileId == f.Id();
    const int64_t p = PhysicalIndex(s, s.currentRecord);
    UserRecord onDisk;
    // The quick check: the same file, and the same user at the same place.
    // A file cut from outside below the record fails it too: writing at the
    // old place would bring the record back after a hole of zero records.
    bool quick = sameFile && (p + 1) * s.recordLength <= f.Length();
    if (quick) {
      f.ReadExact(p * s.recordLength, onDisk.bytes.data(), kImage);
      // A store that never read a record knows no user to check.
      quick = !s.fileId || SameUser(onDisk.bytes.data(), s.recAsRead);
    }
    int64_t q = p;
    if (!quick) {
      q = LookForUser(s, f, p, sameFile);
      f.ReadExact(q * s.recordLength, onDisk.bytes.data(), kImage);
      s.currentRecord = ViewPositionOf(s, q);
      outcome = WriteBack::kFollowed;
    }
    if (lock) RenewEntry(s);
    const int64_t at = q * s.recordLength;
    merged = MergeEdits(s.recAsRead, s.rec, onDisk);
    if (merged.bytes != onDisk.bytes) {
      try {
        f.WriteAt(at, merged.bytes.data(), kImage);
      } catch (const fs::ShortWrite& w) {
        // Part of the image reached the file: the record would hold some
        // fields of the edit and not others. What stood there goes back
        // (in place, so it needs no room on a full disk).
        try {
          f.WriteAt(at, onDisk.bytes.data(), w.written());
        } catch (const Failure&) {
        }
        throw;
      }
    }
    s.fileId = f.Id();
  }
  // The host rebuilds its index when it is missing.
  fs::DeleteIfExists(IndexPath(s));
  const bool newDescription = merged.ExtOffset() != s.rec.ExtOffset();
  s.rec = merged;
  s.recAsRead = merged;
  s.recordModified = false;
  s.entryFileId.reset();
  RefreshFlagTexts(s);
  if (newDescription && !s.restoreMode) LoadDescription(s);
  return outcome;
}

WriteBack WriteIfModified(UserStore& s) {
  return s.recordModified ? WriteRecord(s) : WriteBack::kNothing;
}

bool StoreDescription(UserStore& s, std::string_view text165, std::string* why) {
  if (!AddDescription(s, text165, why)) return false;
  s.entryFileId = DescriptionFileId(s);
  return true;
}

uint16_t NextFreeSlot(UserStore& s, std::string_view path) {
  const int32_t highest = CountRecords(s, path);
  const int64_t L = s.recordLength;
  std::vector<int16_t> slots;
  slots.reserve(size_t(highest) + 1);
  {
    fs::File f(path, fs::Mode::kRead);
    const int64_t perBlock = std::max<int64_t>(1, (1 << 16) / L);
    std::vector<uint8_t> block;
    for (int64_t first = 0; first <= highest; first += perBlock) {
      const int64_t count = std::min<int64_t>(perBlock, int64_t(highest) + 1 - first);
      block.resize(size_t(count * L));
      f.ReadExact(first * L, block.data(), block.size());
      for (int64_t i = 0; i < count; ++i) {
        const uint8_t* r = &block[size_t(i * L)];
        slots.push_back(int16_t(le::U16(r + UserRecord::kLastReadSlotOff)));
      }
      // Like a scan through the record buffer: it ends holding the last record.
      if (first + count > highest)
        std::copy_n(&block[size_t((count - 1) * L)], kImage, s.rec.bytes.begin());
    }
  }
  s.recAsRead = s.rec;
  // Any ascending sort in signed 16-bit order gives the same walk as the
  // host's comb sort; std::sort is simply faster on large files.
  std::sort(slots.begin(), slots.end());
  for (size_t i = 0; i + 1 < slots.size(); ++i)
    if (int(slots[i + 1]) - int(slots[i]) > 1) return uint16_t(slots[i] + 1);
  return uint16_t(slots.back() + 1);
}

std::string LoadDescription(UserStore& s) {
  for (auto& line : s.descLines) line.assign(55, ' ');
  const int64_t offset = s.rec.ExtOffset();
  if (offset <= 0) return "";  // spares looking for the file
  auto f = fs::File::TryOpen(DescriptionPath(s), fs::Mode::kRead);
  if (!f) return "";
  std::string text;
  auto readAt = [&f](int64_t at, void* buf, size_t n) { return f->ReadAt(at, buf, n); };
  if (!ReadDescriptionText(offset, readAt, text)) return "";
  f->Close();
  for (size_t i = 0; i < 3 && i * 55 < text.size(); ++i) {
    s.descLines[i] = text.substr(i * 55, 55);
    s.descLines[i].resize(55, ' ');
  }
  return text;
}

namespace {

// The new record's bytes: the image with the defaults and L - 460 zeros.
std::vector<uint8_t> NewRecordBytes(int64_t L, uint16_t slot, const NewRecordDefaults& d,
                                    const LocalTime& now) {
  UserRecord r;  // every field starts as zero
  r.SetName(std::string("New Record Created by TAV").append(36 - 25, ' '));
  r.SetLastReadSlot(slot);
  r.SetHelpLvl(6);
  r.SetBits(uint8_t(TextToFlags("NYNNNNNN", "N")));
  r.SetBits2(uint16_t(TextToFlags("NNNNNNNY", "N")));
  r.SetRecLen20(uint8_t(L / 20));
  r.SetScrW(80);
  r.SetScrL(25);
  r.SetFilTran(255);
  const uint32_t stamp = LocalTimeToStamp(now);
  r.SetFCall(stamp);
  r.SetLPWChg(stamp);
  r.SetLCall(stamp);
  std::string msg = d.msgArea, fil = d.filArea;
  msg.resize(std::max<size_t>(msg.size(), 64), ' ');
  fil.resize(std::max<size_t>(fil.size(), 64), ' ');
  r.SetMsgArea(msg);
  r.SetFilArea(fil);
  r.SetPriv(d.priv);
  r.SetClassWord(d.classWord);
  std::vector<uint8_t> whole(size_t(L), 0);
  std::copy(r.bytes.begin(), r.bytes.end(), whole.begin());
  return whole;
}

// Waits until the user file holds a whole number of records; false when it
// still does not after a second.
bool WaitForWholeRecords(const UserStore& s, Clock& clock) {
  const int64_t deadline = clock.MonotonicMs() + 1000;
  while (fs::Length(s.userPath) % s.recordLength != 0) {
    if (clock.MonotonicMs() >= deadline) return false;
    clock.SleepMs(20);
  }
  return true;
}

}  // namespace

bool AppendNewRecord(UserStore& s, const NewRecordDefaults& d, Clock& clock) {
  WriteIfModified(s);
  if (!WaitForWholeRecords(s, clock)) return false;
  const uint16_t slot = NextFreeSlot(s, s.userPath);
  const int64_t L = s.recordLength;
  int64_t physical;
  {
    // Opening to append would create a missing file.
    if (!fs::FileExists(s.userPath)) Throw(Fail::kOpen, "user file missing: " + s.userPath);
    fs::File f(s.userPath, fs::Mode::kAppend);
    // The BBS may have begun a record while the slots were looked up.
    if (f.Length() % L != 0) return false;
    const std::vector<uint8_t> whole = NewRecordBytes(L, slot, d, clock.Now());
    // One write at the end: a record the BBS appends at the same moment
    // lands before or after it, never under it.
    // A part of a record would put every later append off the record
    // grid: it is cut off again, unless the BBS appended behind it
    // meanwhile (cutting would take that record with it).
    const int64_t at = f.AppendWhole(whole.data(), whole.size());
    if (at % L != 0) Throw(Fail::kWrite, "new record written off the record grid of " + s.userPath);
    physical = at / L;
    if (physical > std::numeric_limits<int32_t>::max()) Throw(Fail::kRange, "user file full");
  }
  fs::DeleteIfExists(IndexPath(s));
  RefreshCount(s);
  if (s.sortPrimary > 0) {
    // The order now holds the new record near its end.
    auto it = std::find(s.sortOrder.rbegin(), s.sortOrder.rend(), int32_t(physical));
    s.currentRecord = int32_t(s.sortOrder.rend() - it - 1);
  } else {
    s.currentRecord = int32_t(physical);
  }
  s.recordModified = false;
  ReadRecord(s, s.currentRecord);
  return true;
}

ToggleResult ToggleDeletedData(UserStore& s, uint16_t sysopLevel) {
  if (IsSysop(s.rec, sysopLevel)) return ToggleResult::kRefusedSysop;
  if (s.rec.Status() == 2) return ToggleResult::kRefusedPermanent;
  s.rec.SetStatus(s.rec.Status() == 1 ? 0 : 1);
  s.recordModified = true;
  return ToggleResult::kChanged;
}

ToggleResult TogglePermanentData(UserStore& s) {
  s.rec.SetStatus(s.rec.Status() == 2 ? 0 : 2);
  s.recordModified = true;
  return ToggleResult::kChanged;
}

WriteBack ToggleTagData(UserStore& s) {
  const int16_t was = s.rec.Status();
  const bool tag = was < 4;
  s.rec.SetStatus(tag ? 4 : 1);
  s.recordModified = true;
  const WriteBack outcome = WriteRecord(s);
  if (outcome == WriteBack::kFollowed) {
    // The file is not the one the tags were counted in.
    fs::File f(s.userPath, fs::Mode::kRead);
    s.tagCount = CountTagged(f, f.Length() / s.recordLength, s.recordLength);
    return outcome;
  }
  // Only Status 4 was counted as a tag; untagging a 5 or above lowers nothing.
  if (tag)
    ++s.tagCount;
  else if (was == 4)
    --s.tagCount;
  return outcome;
}

}  // namespace tav
