#pragma once
#include <string>
#include <string_view>

#include "tav_build.h"

namespace tav {

// What the start-up sequence decides and later parts still read (host
// paths, CP437). The rest of the command line is used up during start-up.
struct StartupState {
  std::string cfgPath;
  std::string helpPath;
  bool purgeBatch = false;  // /p
  bool sortBatch = false;   // /s with a primary key above 0
  static constexpr const char* kPlatformTag = "OS2";
  // The project's version ("1.01"), and as the screens show it: "v1.01"
  // in a 7-character field.
  static constexpr const char* kVersionNumber = TAV_VERSION_NUMBER;
  static constexpr const char* kVersion = "v" TAV_VERSION_NUMBER "  ";
  // The default help file of an installed tav, for when the BBS has none.
  static constexpr const char* kInstalledHelpPath = TAV_INSTALLED_HELP_PATH;
};
static_assert(std::string_view(StartupState::kVersion).size() == 7,
              "the screens leave 7 characters for the version");

}  // namespace tav
