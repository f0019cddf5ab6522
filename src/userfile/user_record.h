#pragma once
// One 460-byte record of the user file, kept as the bytes read. Fields are
// typed little-endian accessors at their offsets, so every byte the program
// does not interpret is written back exactly as read.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/le.h"

namespace tav {

// Where one named field lies in the image.
struct FieldSpan {
  int offset;
  int width;
};

class UserRecord {
 public:
  static constexpr int kSize = 460;
  std::array<uint8_t, kSize> bytes{};

  // --- raw little-endian access ---
  uint8_t U8(int off) const { return bytes[off]; }
  void SetU8(int off, uint8_t v) { bytes[off] = v; }
  uint16_t U16(int off) const { return le::U16(&bytes[off]); }
  void SetU16(int off, uint16_t v) { le::PutU16(&bytes[off], v); }
  int16_t S16(int off) const { return int16_t(U16(off)); }
  void SetS16(int off, int16_t v) { SetU16(off, uint16_t(v)); }
  uint32_t U32(int off) const { return le::U32(&bytes[off]); }
  void SetU32(int off, uint32_t v) { le::PutU32(&bytes[off], v); }
  int32_t S32(int off) const { return int32_t(U32(off)); }
  void SetS32(int off, int32_t v) { SetU32(off, uint32_t(v)); }
  // Raw bytes of a text field (width bytes, NULs included).
  std::string Raw(int off, int width) const {
    return std::string(reinterpret_cast<const char*>(&bytes[off]), width);
  }
  void SetRaw(int off, int width, std::string_view v);  // cut/NUL-padded to width

  // --- named fields, one line each in the table below ---
#include "userfile/user_record_fields.inc"
};

// Every named field of the image in offset order; the bytes no span covers
// are the reserved ones.
std::span<const FieldSpan> RecordFields();

}  // namespace tav
