#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace tav {

// TAV.CFG: the 2050-byte record kept as stored, plus the live copies.
struct ConfigSettings {
  static constexpr int kSize = 2050;
  // Offsets of the fields in `bytes`.
  static constexpr int kColorScheme = 0, kDateFormat = 1, kKeyLabels = 2, kSoundChar = 642,
                       kShowPassword = 643, kClassLevel = 644, kPurgeCalls = 742,
                       kPurgeDays = 938, kPurgeFlag = 1134, kLastClassIndex = 1183,
                       kGlobalClassSelect = 1185, kGlobalKeyAction = 1283, kLogFileName = 1347,
                       kSort1Descending = 1427, kSort2Descending = 1428;
  std::array<uint8_t, kSize> bytes{};

  // Live copies, folded into `bytes` on save.
  int colorScheme = -1;  // 0 Mono, 1 Color1, 2 Color2; -1 undecided
  int dateFormat = 0;    // 0 DD/MM/YY, 1 MM/DD/YY, 2 YY/MM/DD
  char soundChar = 7;    // 7 = sound on, blank = off
  bool showPassword = false;
  bool configModified = false;
  bool soundOn() const { return soundChar == 7; }
};

}  // namespace tav
