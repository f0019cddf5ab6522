#pragma once
// Keyboard input: the one polling operation, the timed wait, the key string
// conversion and the Alt-key positions of the keys.
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/ui.h"

namespace tav {

// Draws the screen, polls the keyboard once and returns what the poll gave;
// when there was no key, first waits for one (at most maxWaitMs when that is
// 0 or more) and returns "". Every wait in the program loops on this. A
// paste means nothing outside a field editor: it comes back as "".
std::string GetKey(Ui& ui, int maxWaitMs = -1);
// GetKey for the field editor: a paste comes back as its paste value.
std::string GetKeyOrPaste(Ui& ui, int maxWaitMs = -1);

// Waits up to `seconds` (measured on the monotonic clock) for a key; returns
// it upper-cased, or "" when the time is up.
std::string WaitKey(Ui& ui, float seconds);

// Upper-cases the letters a-z of a whole key value (including the scan byte
// of an extended key, as the host did: Ctrl-End 117 comes back as 85).
std::string UpperKey(std::string_view keyValue);
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Upper-cased character of an ordinary key, 0 for no key or an extended key.
inline char KeyChar(std::string_view keyValue) {
  return keyValue.size() == 1 ? UpperChar(keyValue[0]) : 0;
}

// The 32-character key string (name or "∙" per position) -> the Keys mask;
// a position is set when its character is not "∙".
uint32_t TextToKeys(std::string_view keyString);

// The key position 1-32 an Alt scan code toggles, or 0 when it toggles none.
int AltKeyPosition(int scan);
// True for the scan codes that toggle a key on the record screen:
// 16-20, 22-25, 30-38, 45-50, 120-127.
inline bool IsAltKeyScan(int scan) { return AltKeyPosition(scan) != 0; }

}  // namespace tav
