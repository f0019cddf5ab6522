#pragma once
// Number inputs in place, built on EditField (mode 'N' unless given, fill "░").
#include <cstdint>

#include "screen/app.h"

namespace tav {

// Edits a 32-bit number shown in decimal (minus sign when negative). When the
// text was changed the value becomes the number the text denotes (empty = 0).
// Returns true when the value was stored.
bool EditLong(App& app, int32_t& value, int row, int col, int width);

// The same for an unsigned 16-bit value; a number above 65535 is taken as
// 65535. The value is stored only when the text was changed.
bool EditWord(App& app, uint16_t& value, int row, int col, char mode, int width);

// A one-byte number: EditWord (mode 'N', width 3) in brightWhite on barBg; a
// result above 255 keeps the old value, otherwise the value is stored and
// recordModified is set. Afterwards the number is repainted in the value
// colour, left-aligned in 3 columns. Returns true when the value was stored.
bool EditByte(App& app, uint8_t& value, int row, int col);

}  // namespace tav
