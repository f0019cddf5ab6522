#include "screen/number_input.h"

#include <algorithm>
#include <limits>
#include <string>

#include "screen/colors.h"
#include "screen/edit_field.h"

namespace tav {

namespace {

constexpr char kFill = char(0xB0);  // "░"

// The number a text denotes: an optional minus sign and the leading digits
// (none gives 0), held within the 32-bit range.
int64_t NumberOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    if (n > int64_t(std::numeric_limits<uint32_t>::max())) break;  // far enough for any use
  }
  return negative ? -n : n;
}

std::string TrimmedCopy(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Edits `shown` in place; returns true when the text came back different.
bool EditNumberText(Ui& ui, std::string& shown, int row, int col, char mode, int width) {
  const std::string before = shown;
  std::string exitKey;
  int w = width;
  EditField(ui, shown, row, col, mode, w, kFill, exitKey);
  return TrimmedCopy(shown) != before;
}

}  // namespace

bool EditLong(Ui& ui, int32_t& value, int row, int col, int width) {
  std::string text = std::to_string(value);
  if (!EditNumberText(ui, text, row, col, 'N', width)) return false;
  const int64_t n = NumberOf(text);
  value = int32_t(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max()));
  return true;
}

bool EditWord(Ui& ui, uint16_t& value, int row, int col, char mode, int width) {
  std::string text = std::to_string(value);
  if (!EditNumberText(ui, text, row, col, mode, width)) return false;
  int64_t n = NumberOf(text);
  if (n > 65535) n = 65535;
  value = uint16_t(n & 0xFFFF);
  return true;
}

}  // namespace tav
