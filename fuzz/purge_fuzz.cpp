// A whole purge on a bed built from one input: the user file (record length,
// statuses, levels, calls, last calls, slots, a partial tail), the
// description file (valid entries, entries of other slots, offsets anywhere,
// garbage), the purged-users file (absent, narrower, equal, wider, torn) and
// the class thresholds. Afterwards:
//   - the user file holds the kept records in order, byte for byte but for
//     ExtOffset, then the tail; record 0 is always kept;
//   - the purged-users file holds its old records (widened when narrower)
//     then every purged record (status 1, ExtOffset 0, its bytes kept);
//   - so every original record is in exactly one of the two;
//   - every ExtOffset set is 0 or points at an entry of the record's own slot
//     in the description file now beside it, holding the entry the record
//     had; a kept record with a valid entry keeps its text;
//   - the backups hold the old files; a refusal or failure changes nothing.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/records.h"
#include "maintenance/purge.h"
#include "maintenance/log.h"
#include "platform/errors.h"
#include "support/purge_fixture.h"
#include "userfile/conversions.h"

namespace {

using namespace tav;

constexpr size_t kMaxEntry = 166;

// The entry at `ext` of `file` as the purge takes it: (owner, n, n bytes)
// with n in 1..166, wholly inside the file; "" when there is none.
std::string EntryAt(const std::string& file, int64_t ext) {
  if (ext <= 0 || size_t(ext) + 4 > file.size()) return {};
  const size_t n = fuzz::U16At(file, size_t(ext) + 2);
  if (n < 1 || n > kMaxEntry || size_t(ext) + 4 + n > file.size()) return {};
  return file.substr(size_t(ext), 4 + n);
}

std::map<std::string, std::string> WithoutLog(std::map<std::string, std::string> files) {
  files.erase("TAV.LOG");
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t shape = in.U8(), shape2 = in.U8();
  const int L = fuzz::Stride(shape);
  const int users = 1 + in.U8() % 10;

  fixture::PurgeBed bed;
  for (maint::PurgeClass& c : bed.input.classes) {
    static constexpr uint16_t kLevels[] = {5, 10, 30, 100};
    c.level = in.Bit() ? kLevels[in.U8() % 4] : c.level;
    c.flag = in.U8() % 3;
    c.calls = in.Range(-1, 12);
    c.days = in.Range(-1, 90);
  }

  // Description file: a header, then entries and garbage.
  std::string ext = "C!";
  const bool extPresent = shape & 0x04;
  std::vector<std::string> recs;
  for (int i = 0; i < users; ++i) {
    static constexpr uint16_t kLevels[] = {5, 10, 30, 100, 7};
    const uint16_t slot = in.U16() % 32;
    const uint8_t pick = in.U8();
    const int16_t status = pick & 0x80 ? 1 : pick & 0x40 ? int16_t(pick % 7) : 0;
    std::string r = fuzz::RecordImage(in, "U" + std::to_string(i), L, status, slot);
    UserRecord u;
    std::copy(r.begin(), r.begin() + UserRecord::kSize, u.bytes.begin());
    u.SetPriv(kLevels[pick % 5]);
    u.SetCallTot(in.U8() % 16);
    u.SetLCall(in.Bit() ? fixture::DateStamp(2024, in.Range(1, 6), in.Range(1, 28)) : in.U32());
    // Its description: none, its own, another slot's, or an offset anywhere.
    int32_t off = 0;
    switch (in.U8() % 5) {
      case 1:
      case 2: {
        off = int32_t(ext.size());
        const std::string text = in.Bytes(in.U8() % 170);
        const uint16_t owner = pick & 0x20 ? uint16_t(slot + 1) : slot;
        std::string e(4, '\0');
        e[0] = char(owner & 0xFF);
        e[1] = char(owner >> 8);
        const uint16_t n = uint16_t(text.size() + 1);
        e[2] = char(n & 0xFF);
        e[3] = char(n >> 8);
        ext += e + text + '\0';
        break;
      }
      case 3:
        off = int32_t(in.U32());
        break;
      case 4:
        off = int32_t(in.U16() % (ext.size() + 8));
        break;
      default:
        break;
    }
    u.SetExtOffset(off);
    std::copy(u.bytes.begin(), u.bytes.end(), r.begin());
    recs.push_back(r);
  }
  if (shape & 0x08) ext += in.Bytes(in.U8() % 16);
  if (shape2 & 0x01) ext.resize(in.U8() % 3);  // a stub without (all of) its header

  std::string userFile;
  for (const std::string& r : recs) userFile += r;
  std::string tail;
  if (shape & 0x10) tail = in.Bytes(1 + in.U8() % 200);
  userFile += tail;

  // The purged-users file.
  std::string prg;
  const bool prgPresent = shape & 0x20;
  const int lp = fuzz::Stride(shape2 >> 1);
  if (prgPresent) {
    for (int i = in.U8() % 4; i > 0; --i) {
      std::string p = fuzz::RecordImage(in, "P" + std::to_string(i), lp, 1, 0);
      p[fuzz::kRecLenOff] = char(lp / 20);
      prg += p;
    }
    if (shape2 & 0x08) prg += in.Bytes(1 + in.U8() % 100);
    if ((shape2 & 0x10) && prg.size() > size_t(fuzz::kRecLenOff))
      prg[fuzz::kRecLenOff] = char(in.U8());
  }

  fixture::WriteBytes(bed.base + ".BBS", userFile);
  if (extPresent) fixture::WriteBytes(bed.base + ".EXT", ext);
  if (prgPresent) fixture::WriteBytes(bed.base + ".PRG", prg);
  if (shape & 0x40) fixture::WriteBytes(bed.base + ".IDX", "index");
  if (shape & 0x80) fixture::WriteBytes(bed.base + ".BAK", "an old backup");
  const auto before = bed.Files();

  maint::PurgeResult r;
  try {
    r = bed.Run();
  } catch (const Failure&) {
    TAV_FUZZ_CHECK(WithoutLog(bed.Files()) == WithoutLog(before));
    return 0;
  } catch (const maint::LogFailure&) {
    std::abort();  // the bed's log is always writable
  }
  const auto after = bed.Files();
  if (!r.ran()) {
    TAV_FUZZ_CHECK(WithoutLog(after) == WithoutLog(before));
    return 0;
  }

  // The verdicts, record by record.
  std::vector<bool> purged;
  for (size_t n = 0; n < recs.size(); ++n) {
    UserRecord u;
    std::copy(recs[n].begin(), recs[n].begin() + UserRecord::kSize, u.bytes.begin());
    purged.push_back(maint::PurgeDecision(u, int64_t(n), bed.input.classes, bed.input.today).purge);
    if (n == 0) TAV_FUZZ_CHECK(!purged[0]);
    if (n > 0 && u.Status() == 1) TAV_FUZZ_CHECK(purged[n]);
  }
  uint32_t purgedCount = 0;
  for (bool p : purged) purgedCount += p;
  TAV_FUZZ_CHECK(r.purged == purgedCount);

  if (purgedCount == 0) {
    // Nothing moves; only a description file no kept record points into goes.
    auto b = before, a = after;
    if (r.descriptionDeleted) {
      TAV_FUZZ_CHECK(!a.count("USER.EXT"));
      b.erase("USER.EXT");
    }
    TAV_FUZZ_CHECK(WithoutLog(a) == WithoutLog(b));
    return 0;
  }

  TAV_FUZZ_CHECK(after.at("USER.BAK") == userFile);
  TAV_FUZZ_CHECK(!after.count("USER.IDX") && !after.count("USER.U$$") && !after.count("USER.E$$") &&
                 !after.count("USER.P$$"));
  const std::string& nu = after.at("USER.BBS");
  const std::string newExt = after.count("USER.EXT") ? after.at("USER.EXT") : "";
  if (r.descriptionReplaced && extPresent) TAV_FUZZ_CHECK(after.at("USER.EXB") == ext);

  // Kept records in order, then the tail.
  size_t at = 0;
  std::set<int32_t> offsets;
  for (size_t n = 0; n < recs.size(); ++n) {
    if (purged[n]) continue;
    TAV_FUZZ_CHECK(at + size_t(L) <= nu.size());
    const std::string got = nu.substr(at, size_t(L));
    at += size_t(L);
    TAV_FUZZ_CHECK(fuzz::SameExcept(got, recs[n], {{fuzz::kExtOff, fuzz::kExtOff + 4}}));
    const int32_t oldOff = fuzz::S32At(recs[n], fuzz::kExtOff), newOff = fuzz::S32At(got, fuzz::kExtOff);
    if (oldOff <= 0 || !extPresent) {
      TAV_FUZZ_CHECK(newOff == oldOff);
      continue;
    }
    const std::string oldEntry = EntryAt(ext, oldOff);
    const bool valid = !oldEntry.empty() && fuzz::U16At(oldEntry, 0) == fuzz::U16At(got, fuzz::kSlotOff);
    if (!valid) {
      TAV_FUZZ_CHECK(newOff == 0);
      continue;
    }
    TAV_FUZZ_CHECK(newOff > 0 && offsets.insert(newOff).second);
    TAV_FUZZ_CHECK(EntryAt(newExt, newOff) == oldEntry);
  }
  TAV_FUZZ_CHECK(nu.substr(at) == tail);

  // The purged-users file: the old records, then the purged ones.
  const size_t declared = prg.size() >= 460 ? size_t(uint8_t(prg[fuzz::kRecLenOff])) * 20 : 0;
  const size_t oldRecords = declared >= 460 ? prg.size() / declared : 0;
  const size_t stride = oldRecords > 0 && declared > size_t(L) ? declared : size_t(L);
  const std::string& np = after.at("USER.PRG");
  at = 0;
  size_t index = 0;
  for (; index < oldRecords; ++index) {
    std::string want = prg.substr(index * declared, declared);
    want.resize(stride, '\0');
    if (stride != declared) want[fuzz::kRecLenOff] = char(stride / 20);
    TAV_FUZZ_CHECK(np.compare(at, stride, want) == 0);
    at += stride;
  }
  for (size_t n = 0; n < recs.size(); ++n) {
    if (!purged[n]) continue;
    TAV_FUZZ_CHECK(at + stride <= np.size());
    const std::string got = np.substr(at, stride);
    at += stride;
    TAV_FUZZ_CHECK(fuzz::U16At(got, fuzz::kStatusOff) == 1 && fuzz::S32At(got, fuzz::kExtOff) == 0);
    const bool reclenSet = stride != size_t(L) || index == 0;
    if (reclenSet) TAV_FUZZ_CHECK(uint8_t(got[fuzz::kRecLenOff]) == stride / 20);
    TAV_FUZZ_CHECK(fuzz::SameExcept(got.substr(0, size_t(L)), recs[n],
                                    {{fuzz::kStatusOff, fuzz::kStatusOff + 2},
                                     {fuzz::kExtOff, fuzz::kExtOff + 4},
                                     {fuzz::kRecLenOff, fuzz::kRecLenOff + 1}}));
    TAV_FUZZ_CHECK(got.find_first_not_of('\0', size_t(L)) == std::string::npos);
    ++index;
  }
  TAV_FUZZ_CHECK(at == np.size());
  return 0;
}
