#pragma once
// The description file base + ".EXT": the header "C!", then entries of
// (owner slot u16, length n u16 = text + NUL, n bytes), appended only.
#include <string>
#include <string_view>

#include "userfile/user_store_state.h"

namespace tav {

// Stores `text165` (the three 55-character lines joined) as the description
// of s.rec: trailing blanks removed; an empty text sets ExtOffset 0 and
// returns true. Otherwise appends one entry to base + ".EXT" (created with
// its header when the user file's directory holds files of this base) and
// sets ExtOffset to where the entry landed. On failure returns false, leaves
// ExtOffset as it was and, when `why` is given, says why. The caller writes
// the record back.
bool AddDescription(UserStore& s, std::string_view text165, std::string* why = nullptr);

// `digits` read in base `from` (characters that are not digits of that base,
// lower-case letters among them, are skipped) and written in base `to`
// (2..36, upper-case digits). "255",10,16 -> "FF"; 0 gives "0".
std::string ConvertNumberBase(std::string_view digits, int from, int to);

}  // namespace tav
