#pragma once
// Small drawing, text and key helpers shared by the painters, the menus,
// the dialogs and the help page.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "screen/input.h"
#include "screen/ui.h"

namespace tav {

inline const std::string kEnter = "\r";

// n copies of s (s may be a multi-byte literal before conversion, or one
// CP437 character).
inline std::string Repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// s with blanks added up to `width` (a longer s stays as it is).
inline std::string PadRight(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// s cut or padded with blanks to exactly `width`.
inline std::string FitWidth(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// s right-aligned in `width`; text that does not fit shows as asterisks, so
// it never runs into the next value or the frame.
inline std::string RightAlign(std::string_view s, int width) {
  if (int(s.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - s.size(), ' ') + std::string(s);
}
inline std::string RightNumber(long long v, int width) {
  return RightAlign(std::to_string(v), width);
}

// A 16-bit amount in hundredths as "###.##": always 6 columns, since it is
// at most 655.35.
inline std::string Hundredths(uint16_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3u.%02u", unsigned(v / 100), unsigned(v % 100));
  return buf;
}

// Polls until a key arrives and returns it.
inline std::string WaitForKey(Ui& ui) {
  std::string k;
  while ((k = GetKey(ui)).empty()) {
  }
  return k;
}

// True when k is the extended key with that scan code.
inline bool IsScan(std::string_view k, int scan) { return key::ScanOf(k) == scan; }

// Prints text at (row, col) in fg on bg.
inline void Put(Ui& ui, int row, int col, std::string_view text, int fg, int bg) {
  ui.con.SetColors(fg, bg);
  ui.con.PrintAt(row, col, text);
}

}  // namespace tav
