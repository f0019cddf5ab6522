/*
 * Looks up Alt scan codes by keyboard row and gives keyboards a default wait.
 */
#include "platform/keyboard.h"

#include "platform/clock.h"
#include "platform/errors.h"

namespace tav {

namespace key {
int AltScanFor(char letter) {
  static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // Codes run on along a row: 'S' gives 30 + 1 = 31.
  static const int starts[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i)
      if (rows[r][i] == letter) return starts[r] + i;
  return 0;
}
}  // namespace key

void Keyboard::Wait(Clock& clock, int /*maxMs*/) { clock.SleepMs(1); }

}  // namespace tav
