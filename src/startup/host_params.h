#pragma once
#include <cstdint>
#include <string>

namespace tav {

// Values read from the host parameter file (CP437 host paths).
struct HostParams {
  std::string systemPath;
  std::string userFileBase;
  std::string accessFile;  // with ".DAT"
  uint16_t newUserPriv = 0;
  std::string newUserMsgArea;
  std::string newUserFileArea;
  std::string archiverFile;
  std::string tagDirectory;     // with "Dats\" and the system path in front when relative
  std::string messageAreaFile;
};

}  // namespace tav
