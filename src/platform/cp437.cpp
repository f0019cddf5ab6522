#include "platform/cp437.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tav::cp437 {
namespace {

// Non-ASCII code point -> byte, for every glyph of the table (controls and the
// house included), sorted by code point for binary search.
const std::vector<std::pair<char32_t, uint8_t>>& ReverseTable() {
  static const auto table = [] {
    std::vector<std::pair<char32_t, uint8_t>> t;
    for (int b = 1; b < 256; ++b) {
      if (b >= 0x20 && b < 0x7F) continue;
      t.emplace_back(detail::kGlyphs[b], static_cast<uint8_t>(b));
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

int LookupGlyph(char32_t cp) {
  const auto& t = ReverseTable();
  auto it = std::lower_bound(t.begin(), t.end(), std::make_pair(cp, uint8_t{0}));
  if (it == t.end() || it->first != cp) return -1;
  return it->second;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-8 -> CP437: ASCII bytes pass as they are; any other character becomes
// its CP437 byte when it has one at `lowest` or above, else whatever
// `other` appends for its UTF-8 bytes.
template <class Other>
std::string DecodeToBytes(std::string_view utf8, int lowest, Other other) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out += utf8[i++];
      continue;
    }
    const size_t start = i;
    const long cp = detail::DecodeUtf8(utf8.data(), utf8.size(), i);
    const int b = cp < 0 ? -1 : LookupGlyph(static_cast<char32_t>(cp));
    if (b >= lowest)
      out += static_cast<char>(static_cast<unsigned char>(b));
    else
      other(out, utf8.substr(start, i - start));
  }
  return out;
}

std::string DecodeToBytes(std::string_view utf8, int lowest) {
  return DecodeToBytes(utf8, lowest, [](std::string& out, std::string_view) { out += '?'; });
}

}  // namespace

char32_t ToUnicode(uint8_t b) { return detail::kGlyphs[b]; }

int FromUnicode(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F ? static_cast<int>(cp) : -1;
  const int b = LookupGlyph(cp);
  return b >= 0x80 ? b : -1;  // control glyphs are never typed input
}

std::string FromUtf8(std::string_view utf8) { return DecodeToBytes(utf8, 0); }

std::string ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 3);
  for (char c : cp437) AppendUtf8(out, ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string ArgFromUtf8(std::string_view utf8) {
  // A character the code page lacks keeps its bytes, each marked by a NUL.
  return DecodeToBytes(utf8, 0x80, [](std::string& out, std::string_view bytes) {
    for (char c : bytes) {
      out += '\0';
      out += c;
    }
  });
}

std::string ShownName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\0') {
      out += text[i++];
      continue;
    }
    std::string kept;  // the run of kept bytes, as they came in
    while (i + 1 < text.size() && text[i] == '\0') {
      kept += text[i + 1];
      i += 2;
    }
    if (i < text.size() && text[i] == '\0') ++i;  // a stray mark at the end
    size_t k = 0;
    while (k < kept.size()) {
      const long cp = detail::DecodeUtf8(kept.data(), kept.size(), k);
      const int b = cp < 0 ? -1 : LookupGlyph(static_cast<char32_t>(cp));
      out += b > 0 ? static_cast<char>(static_cast<unsigned char>(b)) : '?';
    }
  }
  return out;
}

std::string NameToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (size_t i = 0; i < cp437.size(); ++i) {
    const char c = cp437[i];
    const auto b = static_cast<uint8_t>(c);
    if (b == 0) {
      if (i + 1 < cp437.size()) out += cp437[++i];  // a byte kept as it came in
    } else if (b < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, ToUnicode(b));
    }
  }
  return out;
}

std::string NameFromUtf8(std::string_view utf8) { return DecodeToBytes(utf8, 0x80); }

}  // namespace tav::cp437
