#pragma once
// Little-endian numbers in byte buffers: every file the program reads or
// writes stores its integers this way, whatever the machine's own order.
#include <cstdint>

namespace tav::le {

inline uint16_t U16(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return uint16_t(b[0] | b[1] << 8);
}

inline uint32_t U32(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline void PutU16(void* at, uint16_t v) {
  auto* b = static_cast<uint8_t*>(at);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}

inline void PutU32(void* at, uint32_t v) {
  auto* b = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}

}  // namespace tav::le
