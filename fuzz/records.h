#pragma once
// Builders shared by the structure-aware targets: user-file images whose
// records carry a unique name (so every record can be followed through an
// operation) and whatever other bytes the fuzzer chooses.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/le.h"
#include "support/user_fixture.h"
#include "userfile/user_record.h"

namespace tav::fuzz {

constexpr int kNameOff = 0, kSlotOff = 108, kRecLenOff = 161, kStatusOff = 164, kExtOff = 236;

// The record lengths the targets pick from: the plain record and wider ones.
inline int Stride(uint8_t pick) {
  static constexpr int kStrides[] = {460, 480, 500, 520};
  return kStrides[pick % 4];
}

// One record of `stride` bytes: MakeUser's plausible fields under `name`,
// then up to three bytes anywhere past the name set from the input (the
// padding past 460 included), the status and slot given.
inline std::string RecordImage(Input& in, const std::string& name, int stride, int16_t status,
                               uint16_t slot) {
  UserRecord r = fixture::MakeUser(name, stride);
  r.SetStatus(status);
  r.SetLastReadSlot(slot);
  std::string b(reinterpret_cast<const char*>(r.bytes.data()), UserRecord::kSize);
  b.resize(size_t(stride), char(0xA0 + (name.back() & 0xF)));
  for (int k = in.U8() % 4; k > 0; --k) {
    const int at = 36 + in.U16() % (stride - 36);
    if (at == kRecLenOff || at == kStatusOff || at == kStatusOff + 1) continue;
    b[size_t(at)] = char(in.U8());
  }
  return b;
}

inline std::string NameOf(const std::string& rec) {
  return std::string(rec.data(), strnlen(rec.data(), 36));
}
inline uint16_t U16At(const std::string& b, size_t at) {
  return le::U16(reinterpret_cast<const uint8_t*>(b.data()) + at);
}
inline int32_t S32At(const std::string& b, size_t at) {
  return int32_t(le::U32(reinterpret_cast<const uint8_t*>(b.data()) + at));
}

// Every regular file of a directory tree, relative name -> bytes.
inline std::map<std::string, std::string> FilesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[std::filesystem::relative(e.path(), dir).string()] = fixture::ReadBytes(e.path());
  return out;
}

// `a` and `b` agree outside the byte ranges [from, to) listed.
inline bool SameExcept(const std::string& a, const std::string& b,
                       std::initializer_list<std::pair<size_t, size_t>> skip) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    bool skipped = false;
    for (auto [from, to] : skip) skipped |= i >= from && i < to;
    if (!skipped && a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace tav::fuzz
