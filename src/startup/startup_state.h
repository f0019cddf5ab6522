#pragma once
#include <cstdint>
#include <string>

namespace tav {

// What the command line and the start-up sequence decide (host paths, CP437).
struct StartupState {
  std::string cfgPath;
  std::string helpPath;
  std::string prmPath;
  std::string descSource;
  std::string lastCallerName;
  bool purgeBatch = false;
  bool sortBatch = false;
  bool baseGiven = false;  // /u was given
  int32_t startRecord = 0; // /g value - 1 (clamped later)
  bool monoSwitch = false; // /b
  int sortPrimary = 0, sortSecondary = 0;  // /s letters (the store's sort view is set only by the sort)
  static constexpr const char* kPlatformTag = "OS2";
  static constexpr const char* kVersion = "v1.01  ";  // 7-character field
};

}  // namespace tav
