// Feeds arbitrary user files and description files to the record store:
// counting, reading every record with its description. Bad files may end in
// Failure or BadUserFile, never in a crash or a read outside a buffer.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "userfile/user_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  if (size < 4) return 0;
  // Header bytes steer the input towards files the store accepts, so the
  // fuzzer spends its time on record and description contents:
  //   0: record length override (0 = as given, else RecLen20 22..29)
  //   1: number of bytes of the rest that form the user file, in records
  //   2: ExtOffset override of record 0 (0 = as given)
  //   3: unused
  const int rl = data[0] % 9;
  std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
  const int recLen20 = rl ? 21 + rl : 23;
  const size_t L = size_t(recLen20) * 20;
  size_t userBytes = std::min(rest.size(), size_t(data[1] % 8) * L + data[3] % 7);
  std::string user = rest.substr(0, userBytes);
  std::string ext = rest.substr(userBytes);
  if (rl) {
    if (user.size() < L) user.resize(L, '\0');
    user[161] = char(recLen20);
  }
  if (data[2] && user.size() >= 240) {
    user[236] = char(data[2]);
    user[237] = user[238] = user[239] = 0;
  }
  const std::string dir = fuzz::ScratchDir();
  fuzz::WriteScratch("USER.BBS", user);
  fuzz::WriteScratch("USER.EXT", ext);
  UserStore s;
  s.base = dir + "/USER";
  s.userPath = s.base + ".BBS";
  try {
    int32_t high = CountRecords(s, s.userPath);
    for (int32_t n = 0; n <= high && n < 64; ++n) {
      s.currentRecord = n;
      ReadRecord(s, n);
    }
  } catch (const Failure&) {
  } catch (const BadUserFile&) {
  }
  return 0;
}
