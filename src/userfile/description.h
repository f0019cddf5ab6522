#pragma once
// The description file base + ".EXT": the header "C!", then entries of
// (owner slot u16, length n u16 = text + NUL, n bytes), appended only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/le.h"
#include "userfile/user_store_state.h"

namespace tav {

// The longest text an entry holds; its length word is then 166.
constexpr size_t kMaxDescriptionText = 165;

// Reads the text of the entry at ExtOffset `offset` into `text`, through
// `readAt(at, buffer, n)`, which returns the bytes it got (fewer at the end
// of the file). Only an entry at offset > 0 whose length word n lies in
// 2..166 and whose text (n - 1 bytes, the NUL left out) lies in the file
// holds a text; the owner slot is not checked. False when there is none.
template <class ReadAt>
bool ReadDescriptionText(int64_t offset, ReadAt&& readAt, std::string& text) {
  if (offset <= 0) return false;
  uint8_t head[4];
  if (readAt(offset, head, sizeof head) < sizeof head) return false;
  const size_t n = le::U16(head + 2);
  if (n < 2 || n > kMaxDescriptionText + 1) return false;
  text.resize(n - 1);
  return readAt(offset + 4, text.data(), text.size()) == text.size();
}

// Stores `text165` (the three 55-character lines joined) as the description
// of s.rec: trailing blanks removed; an empty text sets ExtOffset 0 and
// returns true. Otherwise appends one entry to base + ".EXT" (created with
// its header when the user file's directory holds files of this base) and
// sets ExtOffset to where the entry landed. On failure returns false, leaves
// ExtOffset as it was and, when `why` is given, says why. The caller writes
// the record back.
bool AddDescription(UserStore& s, std::string_view text165, std::string* why = nullptr);

}  // namespace tav
