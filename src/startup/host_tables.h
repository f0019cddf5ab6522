#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tav {

struct AccessClass {
  uint16_t level = 0;
  std::string name;  // up to 9 characters
  uint16_t hotKey = 0;
  uint16_t classWord = 0;
};

// The host's tables, filled at start-up and read-only afterwards.
struct HostTables {
  std::vector<AccessClass> classTable;  // at most 49, file order
  uint16_t sysopLevel = 0;
  std::array<std::string, 256> protocolNames;  // 8 characters, blank-padded ("" = not filled)
  int protocolCount = 0;
  std::array<std::string, 8> languageNames;    // 8 characters, blank-padded
  std::array<std::string, 256> archiverNames;  // 8 characters, blank-padded; entry 0 "None    "
  int archiverCount = 0;
};

}  // namespace tav
