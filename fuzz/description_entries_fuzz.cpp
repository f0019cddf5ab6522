// Description file entries. Reading: any file and any offset give either no
// text or exactly the bytes of an entry whose length word is valid and whose
// text lies in the file. Adding: the new ExtOffset points at an entry of the
// record's own slot holding the text, the old bytes of the file stay, and
// the entry reads back.
//
// Input: slot (2), offset (4), text length (1), text, then the old file.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/le.h"
#include "userfile/description.h"
#include "userfile/user_store_state.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  fuzz::Input in(data, size);
  const uint16_t slot = in.U16();
  const int64_t offset = int32_t(in.U32());
  const std::string text = in.Bytes(in.U8());
  const std::string file = in.Rest();

  // Reading an entry out of a buffer.
  auto readAt = [&](int64_t at, void* buf, size_t n) -> size_t {
    if (at < 0 || uint64_t(at) >= file.size()) return 0;
    const size_t got = std::min(n, file.size() - size_t(at));
    std::memcpy(buf, file.data() + at, got);
    return got;
  };
  std::string got;
  if (ReadDescriptionText(offset, readAt, got)) {
    TAV_FUZZ_CHECK(offset > 0 && size_t(offset) + 4 + got.size() <= file.size());
    TAV_FUZZ_CHECK(le::U16(reinterpret_cast<const uint8_t*>(file.data()) + offset + 2) ==
                   got.size() + 1);
    TAV_FUZZ_CHECK(got.size() >= 1 && got.size() <= kMaxDescriptionText);
    TAV_FUZZ_CHECK(file.compare(size_t(offset) + 4, got.size(), got) == 0);
  }

  // Adding one to a file of these bytes (none when empty).
  fuzz::ClearScratch();
  const std::string dir = fuzz::ScratchDir();
  fuzz::WriteScratch("USER.BBS", std::string(460, '\0'));
  if (!file.empty()) fuzz::WriteScratch("USER.EXT", file);
  UserStore s;
  s.base = dir + "/USER";
  s.userPath = s.base + ".BBS";
  s.rec.SetLastReadSlot(slot);
  s.rec.SetExtOffset(-7);
  std::string why;
  const bool added = AddDescription(s, text, &why);
  const std::string after = ReadFile(dir + "/USER.EXT");
  const size_t trimmed = text.find_last_not_of(' ') + 1;  // npos + 1 = 0
  if (!added) {
    TAV_FUZZ_CHECK(s.rec.ExtOffset() == -7 && !why.empty());
    TAV_FUZZ_CHECK(after == file);
    return 0;
  }
  if (trimmed == 0) {
    TAV_FUZZ_CHECK(s.rec.ExtOffset() == 0 && after == file);
    return 0;
  }
  const std::string want = text.substr(0, std::min(trimmed, kMaxDescriptionText));
  TAV_FUZZ_CHECK(after.compare(0, file.size(), file) == 0);
  const int64_t at = s.rec.ExtOffset();
  TAV_FUZZ_CHECK(at >= 2 && size_t(at) >= file.size());
  TAV_FUZZ_CHECK(after.size() == size_t(at) + 4 + want.size() + 1);
  const auto* e = reinterpret_cast<const uint8_t*>(after.data()) + at;
  TAV_FUZZ_CHECK(le::U16(e) == slot && le::U16(e + 2) == want.size() + 1);
  TAV_FUZZ_CHECK(after.compare(size_t(at) + 4, want.size(), want) == 0 && after.back() == '\0');
  if (file.empty()) TAV_FUZZ_CHECK(after.compare(0, 2, "C!") == 0);
  return 0;
}
