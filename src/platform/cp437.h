#pragma once
// CP437 <-> Unicode at the program's edges. Inside, all text is CP437 bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace tav::cp437 {

// Unicode code point shown for a CP437 byte. 0x00 shows as a blank; 0x01-0x1F
// and 0x7F as their glyphs, so no byte ever reaches a terminal as a control.
char32_t ToUnicode(uint8_t b);
// CP437 byte for a code point, or -1 when CP437 has none. Only printable
// characters map: ASCII 0x20-0x7E and the glyphs of 0x80-0xFF.
int FromUnicode(char32_t cp);

// UTF-8 (source literals, arguments, environment) -> CP437; characters without
// a CP437 form become '?'. Control characters below 0x20 pass through as bytes.
std::string FromUtf8(std::string_view utf8);
// CP437 -> UTF-8 via ToUnicode.
std::string ToUtf8(std::string_view cp437);
// CP437 -> UTF-8 for file names: bytes map as ToUtf8 except that ASCII
// (including controls) passes unchanged.
std::string NameToUtf8(std::string_view cp437);

}  // namespace tav::cp437

// "┌──┐"_cp: a UTF-8 literal as CP437 bytes.
namespace tav {
inline std::string operator""_cp(const char* s, size_t n) {
  return cp437::FromUtf8(std::string_view(s, n));
}
}  // namespace tav
