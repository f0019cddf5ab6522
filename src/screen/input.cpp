#include "screen/input.h"

#include "screen/colors.h"
#include "userfile/conversions.h"

namespace tav {

namespace {
constexpr char kKeyOff = char(0xF9);  // "∙"
}  // namespace

std::string GetKeyOrPaste(Ui& ui, int maxWaitMs) {
  ui.con.Flush();
  std::string k = ui.kb.Poll();
  if (k.empty()) ui.kb.Wait(ui.clock, maxWaitMs);
  return k;
}

std::string GetKey(Ui& ui, int maxWaitMs) {
  std::string k = GetKeyOrPaste(ui, maxWaitMs);
  if (key::IsPaste(k)) k.clear();
  return k;
}

std::string WaitKey(Ui& ui, float seconds) {
  // Measured on the monotonic clock, so a wait begun just before midnight (or
  // across a clock change) still lasts its full time.
  const int64_t t0 = ui.clock.MonotonicMs();
  const double limitMs = double(seconds) * 1000.0;
  std::string k;
  do {
    const double left = limitMs - double(ui.clock.MonotonicMs() - t0);
    k = UpperKey(GetKey(ui, left < 0 ? 0 : int(left) + 1));
  } while (k.empty() && double(ui.clock.MonotonicMs() - t0) <= limitMs);
  return k;
}

std::string UpperKey(std::string_view keyValue) {
  std::string k(keyValue);
  for (char& c : k) c = UpperChar(c);
  return k;
}

uint32_t TextToKeys(std::string_view keyString) {
  std::string s(keyString.substr(0, 32));
  s.resize(32, kKeyOff);
  const std::string off(1, kKeyOff);
  uint32_t mask = 0;
  for (int g = 0; g < 4; ++g)
    mask |= uint32_t(TextToFlags(std::string_view(s).substr(g * 8, 8), off) & 0xFF) << (8 * g);
  return mask;
}

int AltKeyPosition(int scan) {
  if (scan >= 120 && scan <= 127) return scan - 119;  // Alt-1 .. Alt-8
  // The letters of the keyboard rows; Y (21) and Z (44) have no key.
  static constexpr const char* kRow1 = "QWERT UIOP";  // 16-25
  static constexpr const char* kRow2 = "ASDFGHJKL";   // 30-38
  static constexpr const char* kRow3 = " XCVBNM";     // 44-50
  char letter = ' ';
  if (scan >= 16 && scan <= 25) letter = kRow1[scan - 16];
  else if (scan >= 30 && scan <= 38) letter = kRow2[scan - 30];
  else if (scan >= 44 && scan <= 50) letter = kRow3[scan - 44];
  if (letter == ' ') return 0;
  return 8 + (letter - 'A' + 1);
}

}  // namespace tav
