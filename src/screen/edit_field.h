#pragma once
// The field line editor every screen uses.
#include <string>

#include "screen/ui.h"

namespace tav {

// Edits one field in place at (row, col) in the caller's colours (Mono: black
// on barBg). Modes:
//  'A' any character; on entry cut at the first NUL and trailing blanks
//      removed (stored back into text at once); on exit NUL-padded to width
//  'U' as 'A', characters upper-cased
//  'a' any character, no conversion
//  'N' digits only
//  'D' digits shown through the date template of ui.settings.dateFormat
//  'T' digits shown through "hh:mm:ss"
//  'E' a 55-character description line; width carries the cursor position
//      in and out; extra exits "U" (Up, Shift-Tab), "D" (Down, Tab) and
//      Ctrl-Enter ("\n")
//  other letters accept no characters.
// Pasted text is typed character by character as if it came from the keys,
// without its control characters: a paste never ends the editor, and what
// the field does not take is dropped.
// exitKey receives "\r" (Enter), "\x1b" (Esc), "\n", "U" or "D". After Esc
// the text keeps its entry value (after the 'A'/'U' entry conversion).
// Returns the final text, which is also stored into `text`.
std::string EditField(Ui& ui, std::string& text, int row, int col, char mode, int& width,
                      char fill, std::string& exitKey);

// Repaints the field from the working text and places the cursor at
// position p (1-based) with the given start scan line (stop line 15).
void ShowField(Ui& ui, std::string& work, int row, int col, int p, char mode, int width,
               char fill, int cursorStart);

// The lower-case template of a date format: "dd/mm/yy", "mm/dd/yy", "yy/mm/dd".
std::string DateTemplate(int dateFormat);

}  // namespace tav
