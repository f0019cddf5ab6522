#pragma once
// The host marks every node that is on line with a file ACTIVE<n>.BBS in its
// system directory; no whole-file operation runs while one is there.
#include <string>

#include "platform/files.h"

namespace tav::maint {

inline bool NodeOnLine(const std::string& systemPath) {
  return fs::AnyFileMatches(systemPath + "ACTIVE", "*.BBS");
}

}  // namespace tav::maint
