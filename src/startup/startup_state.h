#pragma once
#include <string>

namespace tav {

// What the start-up sequence decides and later parts still read (host
// paths, CP437). The rest of the command line is used up during start-up.
struct StartupState {
  std::string cfgPath;
  std::string helpPath;
  bool purgeBatch = false;  // /p
  bool sortBatch = false;   // /s with a primary key above 0
  static constexpr const char* kPlatformTag = "OS2";
  static constexpr const char* kVersion = "v1.01  ";  // 7-character field
};

}  // namespace tav
