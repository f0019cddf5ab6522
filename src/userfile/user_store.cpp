#include "userfile/user_store.h"

#include <algorithm>
#include <limits>
#include <vector>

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

int32_t CountRecords(UserStore& s, std::string_view path, bool emptyAllowed) {
  fs::File f(path, fs::Mode::kRead);
  const int64_t length = f.Length();
  if (length == 0 && emptyAllowed) return -1;
  const std::string name(path);
  if (length < kImage)
    throw BadUserFile{"User file " + name + " is shorter than one record (" + Str(length) +
                      " bytes)."};
  f.ReadExact(0, s.rec.bytes.data(), kImage);
  f.Close();
  const int recLen20 = s.rec.RecLen20();
  const int32_t L = recLen20 * 20;
  if (L == 0) Throw(Fail::kRecordLength, "record length 0 in " + name);
  // Below 460 bytes every 460-byte write would run into the next record.
  if (L < kImage)
    throw BadUserFile{"User file " + name + " has a record length of " + Str(L) +
                      " bytes (RecLen20 " + Str(recLen20) + "); at least 460 are needed."};
  if (length < L)
    throw BadUserFile{"User file " + name + " is shorter than one record (" + Str(length) +
                      " bytes, record length " + Str(L) + ")."};
  const int64_t highest = length / L - 1;
  if (highest > std::numeric_limits<int32_t>::max())
    Throw(Fail::kRange, "too many records in " + name);
  s.recordLength = L;
  return int32_t(highest);
}

int32_t PhysicalIndex(const std::vector<int32_t>& sortOrder, int32_t n) {
  return n >= 0 && size_t(n) < sortOrder.size() ? sortOrder[size_t(n)] : n;
}

int32_t PhysicalIndex(const UserStore& s, int32_t n) {
  return s.sortPrimary > 0 ? PhysicalIndex(s.sortOrder, n) : n;
}

void ReadRecord(UserStore& s, int32_t n) {
  const int64_t p = PhysicalIndex(s, n);
  {
    fs::File f(s.userPath, fs::Mode::kRead);
    f.ReadExact(p * s.recordLength, s.rec.bytes.data(), kImage);
  }
  RefreshFlagTexts(s);
  if (!s.restoreMode) LoadDescription(s);
}

void WriteRecord(UserStore& s) {
  const int64_t p = PhysicalIndex(s, s.currentRecord);
  // Opening for writing would create a missing file: a user file that has
  // gone must not come back as one record after a hole of zeros.
  if (!fs::FileExists(s.userPath)) Throw(Fail::kOpen, "user file missing: " + s.userPath);
  {
    fs::File f(s.userPath, fs::Mode::kWrite);
    f.WriteAt(p * s.recordLength, s.rec.bytes.data(), kImage);
  }
  // The host rebuilds its index when it is missing.
  fs::DeleteIfExists(IndexPath(s));
  s.recordModified = false;
}

void WriteIfModified(UserStore& s) {
  if (s.recordModified) WriteRecord(s);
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

void AppendNewRecord(UserStore& s, const NewRecordDefaults& d, const LocalTime& now) {
  WriteIfModified(s);
  const uint16_t slot = NextFreeSlot(s, s.userPath);
  const int64_t L = s.recordLength;
  int64_t physical;
  {
    fs::File f(s.userPath, fs::Mode::kReadWrite);
    // The new record goes right after the last whole record. A trailing
    // partial record is not a record; appending at the raw end would put the
    // new record off the L grid, where no read would find it.
    physical = f.Length() / L;
    if (physical > std::numeric_limits<int32_t>::max()) Throw(Fail::kRange, "user file full");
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
    // One write of the whole record: the image and L - 460 zero bytes.
    std::vector<uint8_t> whole(size_t(L), 0);
    std::copy(r.bytes.begin(), r.bytes.end(), whole.begin());
    f.WriteAt(physical * L, whole.data(), whole.size());
  }
  fs::DeleteIfExists(IndexPath(s));
  s.highestRecord = int32_t(physical);
  if (s.sortPrimary > 0) {
    // Keep the sorted view and put the new record at its end.
    s.sortOrder.push_back(int32_t(physical));
    s.currentRecord = int32_t(s.sortOrder.size() - 1);
  } else {
    s.currentRecord = int32_t(physical);
  }
  s.recordModified = false;
  ReadRecord(s, s.currentRecord);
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

ToggleResult ToggleTagData(UserStore& s) {
  if (s.rec.Status() < 4) {
    s.rec.SetStatus(4);
    ++s.tagCount;
  } else {
    s.rec.SetStatus(1);
    --s.tagCount;
  }
  s.recordModified = true;
  WriteRecord(s);
  return ToggleResult::kChanged;
}

}  // namespace tav
