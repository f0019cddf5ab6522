// The restore move on a bed built from the input: a user file and a
// purged-users file at their own strides (narrower, equal or wider), tagged
// and untagged records, partial tails, an unusable first record, an index.
// Afterwards every record is in exactly one of the two files: the user file
// is its old bytes plus the tagged records (status 0, fresh distinct slots,
// the rest of their bytes kept), the purged-users file the others in their
// order with its tail. A refusal leaves every file as it was.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/records.h"
#include "maintenance/restore_move.h"
#include "platform/errors.h"
#include "support/restore_fixture.h"
#include "userfile/user_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  using fuzz::Input;
  Input in(data, size);
  const uint8_t shape = in.U8();
  const int lu = fuzz::Stride(shape), lp = fuzz::Stride(shape >> 2);
  const int users = 1 + in.U8() % 6, purged = in.U8() % 10;

  fixture::RestoreBed bed;
  bed.input.clock = nullptr;  // a partial user record is refused at once
  std::string userFile, prgFile;
  std::set<uint16_t> usedSlots;
  for (int i = 0; i < users; ++i) {
    const std::string rec = fuzz::RecordImage(in, "U" + std::to_string(i), lu, 0, in.U16() % 64);
    usedSlots.insert(fuzz::U16At(rec, fuzz::kSlotOff));  // the bytes set may have hit the slot
    userFile += rec;
  }
  std::vector<std::string> prgRecs;
  for (int i = 0; i < purged; ++i) {
    const uint8_t st = in.U8();
    const int16_t status = st & 1 ? 4 : int16_t(st >> 1) % 6;
    prgRecs.push_back(fuzz::RecordImage(in, "P" + std::to_string(i), lp, status, in.U16() % 64));
    prgFile += prgRecs.back();
  }
  if (shape & 0x10) userFile += in.Bytes(in.U8() % uint8_t(lu - 1));
  if (shape & 0x20) prgFile += in.Bytes(1 + in.U8() % uint8_t(lp - 1));
  if ((shape & 0x40) && prgFile.size() > size_t(fuzz::kRecLenOff)) prgFile[fuzz::kRecLenOff] = char(in.U8() % 23);
  fixture::WriteBytes(bed.Path("USER.BBS"), userFile);
  if (purged > 0 || (shape & 0x20)) fixture::WriteBytes(bed.Path("USER.PRG"), prgFile);
  if (shape & 0x80) fixture::WriteBytes(bed.Path("USER.IDX"), "index");
  const auto before = fuzz::FilesOf(bed.dir.path());

  maint::RestoreResult r;
  try {
    r = bed.Run();
  } catch (const Failure&) {
    TAV_FUZZ_CHECK(fuzz::FilesOf(bed.dir.path()) == before);
    return 0;
  } catch (const BadUserFile&) {
    TAV_FUZZ_CHECK(fuzz::FilesOf(bed.dir.path()) == before);
    return 0;
  }
  const auto after = fuzz::FilesOf(bed.dir.path());
  if (!r.ran() || r.moved == 0) {
    TAV_FUZZ_CHECK(after == before);
    return 0;
  }
  TAV_FUZZ_CHECK(!(shape & 0x10) || userFile.size() % size_t(lu) == 0);
  TAV_FUZZ_CHECK(!after.count("USER.IDX") && !after.count("USER.P$$"));

  // The user file: the old bytes, then the moved records.
  const std::string& nu = after.at("USER.BBS");
  TAV_FUZZ_CHECK(nu.compare(0, userFile.size(), userFile) == 0);
  TAV_FUZZ_CHECK(nu.size() == userFile.size() + size_t(r.moved) * size_t(lu));
  std::string wantLeft;
  uint32_t moved = 0, left = 0;
  std::set<uint16_t> freshSlots;
  const size_t copied = size_t(std::min(lu, lp));
  for (const std::string& p : prgRecs) {
    if (fuzz::U16At(p, fuzz::kStatusOff) == 4) {
      const std::string got = nu.substr(userFile.size() + size_t(moved) * size_t(lu), size_t(lu));
      ++moved;
      TAV_FUZZ_CHECK(fuzz::U16At(got, fuzz::kStatusOff) == 0);
      TAV_FUZZ_CHECK(uint8_t(got[fuzz::kRecLenOff]) == lu / 20);
      const uint16_t slot = fuzz::U16At(got, fuzz::kSlotOff);
      TAV_FUZZ_CHECK(!usedSlots.count(slot) && freshSlots.insert(slot).second);
      TAV_FUZZ_CHECK(fuzz::SameExcept(got.substr(0, copied), p.substr(0, copied),
                                      {{fuzz::kSlotOff, fuzz::kSlotOff + 2},
                                       {fuzz::kRecLenOff, fuzz::kRecLenOff + 1},
                                       {fuzz::kStatusOff, fuzz::kStatusOff + 2}}));
      TAV_FUZZ_CHECK(got.find_first_not_of('\0', copied) == std::string::npos);
    } else {
      std::string kept = p;
      if (left == 0) kept[fuzz::kRecLenOff] = char(lp / 20);
      wantLeft += kept;
      ++left;
    }
  }
  TAV_FUZZ_CHECK(moved == r.moved && left == r.left);
  wantLeft += prgFile.substr(prgRecs.size() * size_t(lp));
  if (wantLeft.empty())
    TAV_FUZZ_CHECK(!after.count("USER.PRG"));
  else
    TAV_FUZZ_CHECK(after.count("USER.PRG") && after.at("USER.PRG") == wantLeft);
  return 0;
}
