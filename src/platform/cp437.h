#pragma once
// CP437 <-> Unicode at the program's edges. Inside, all text is CP437 bytes.
#include <array>
#include <cstddef>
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
// a CP437 form become '?'. ASCII, control characters included, passes through
// as bytes; the glyphs of 0x01-0x1F and 0x7F (e.g. the list arrows ↑ ↓) map
// back to those bytes.
std::string FromUtf8(std::string_view utf8);
// CP437 -> UTF-8 via ToUnicode.
std::string ToUtf8(std::string_view cp437);
// A command-line argument or environment value (UTF-8) -> CP437, keeping
// what CP437 cannot hold as a printable byte: a character outside CP437, the
// glyph of a control byte (which must never become one in a file name) or a
// malformed byte stays as its own bytes, each with a NUL in front. No
// argument holds a NUL, so the mark is unambiguous. NameToUtf8 gives the
// bytes back for opening; ShownName gives the text for messages. ASCII
// (controls included) passes unchanged; nothing ever becomes a wildcard.
std::string ArgFromUtf8(std::string_view utf8);
// A text that may hold kept bytes (ArgFromUtf8), for messages: each kept
// character becomes its CP437 byte where CP437 shows it (controls as their
// glyphs), else '?'.
std::string ShownName(std::string_view text);
// CP437 -> UTF-8 for file names: bytes map as ToUtf8 except that ASCII
// (including controls) passes unchanged, and bytes kept by ArgFromUtf8 go
// out as they came in.
std::string NameToUtf8(std::string_view cp437);
// The reverse of NameToUtf8 (directory listings back to CP437).
std::string NameFromUtf8(std::string_view utf8);

// The one table. Kept here so that source literals convert at compile time.
namespace detail {
inline constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00-0x1F: blank, then the glyphs DOS shows for the control bytes
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20-0x7E: ASCII; 0x7F: house
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80-0xFF
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Byte for a non-ASCII code point among all glyphs (controls included), or -1.
constexpr int GlyphToByte(char32_t cp) {
  for (int b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    if (kGlyphs[b] == cp) return b;
  }
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point (or -1 for a
// malformed sequence) and advances i past what was consumed.
constexpr long DecodeUtf8(const char* s, size_t n, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  if (b0 >= 0xC2 && b0 < 0xE0) len = 2;
  else if (b0 >= 0xE0 && b0 < 0xF0) len = 3;
  else if (b0 >= 0xF0 && b0 < 0xF5) len = 4;
  if (len == 0 || i + len > n) {
    ++i;
    return -1;
  }
  long cp = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// UTF-8 -> CP437 into out (at least n bytes); returns the length written.
constexpr size_t Utf8ToBytes(const char* s, size_t n, char* out) {
  size_t i = 0, o = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out[o++] = s[i++];
      continue;
    }
    const long cp = DecodeUtf8(s, n, i);
    const int b = cp < 0 ? -1 : GlyphToByte(static_cast<char32_t>(cp));
    out[o++] = b < 0 ? '?' : static_cast<char>(static_cast<unsigned char>(b));
  }
  return o;
}

template <size_t N>
struct Utf8Literal {
  char s[N]{};
  constexpr Utf8Literal(const char (&in)[N]) {
    for (size_t k = 0; k < N; ++k) s[k] = in[k];
  }
};

template <size_t N>
struct Converted {
  char s[N]{};
  size_t n = 0;
};

template <size_t N>
constexpr Converted<N> Convert(const char (&in)[N]) {
  Converted<N> c;
  c.n = Utf8ToBytes(in, N - 1, c.s);  // N counts the literal's closing NUL
  return c;
}
}  // namespace detail

}  // namespace tav::cp437

// "┌──┐"_cp: a UTF-8 literal as CP437 bytes, converted at compile time.
namespace tav {
template <cp437::detail::Utf8Literal L>
std::string operator""_cp() {
  static constexpr auto kBytes = cp437::detail::Convert(L.s);
  return std::string(kBytes.s, kBytes.n);
}
}  // namespace tav
