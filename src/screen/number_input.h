#pragma once
// Number inputs in place, built on EditField (mode 'N' unless given, fill "░").
#include <cstdint>

#include "screen/ui.h"

namespace tav {

// Edits a 32-bit number shown in decimal (minus sign when negative). When the
// text was changed the value becomes the number the text denotes (empty = 0).
// Returns true when the value was stored.
bool EditLong(Ui& ui, int32_t& value, int row, int col, int width);

// The same for an unsigned 16-bit value; a number above 65535 is taken as
// 65535. The value is stored only when the text was changed.
bool EditWord(Ui& ui, uint16_t& value, int row, int col, char mode, int width);

}  // namespace tav
