// Feeds arbitrary bytes to the parameter-file, access-class and archiver
// readers. A malformed file may only end in Failure, never in a crash; what
// a reader accepts stays inside its tables' bounds (at most 49 classes with
// names of up to 9 characters; 255 archivers of 8 characters after "None").
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "startup/config_state.h"
#include "startup/host_files.h"
#include "startup/host_params.h"
#include "startup/host_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  HostTables t;
  ConfigSettings cfg;
  HostParams h;
  try {
    switch (data[0] % 3) {
      case 0: {
        PrmFile f = PrmFile::FromBytes(bytes);
        ReadPrmBasics(f, h);
        ReadPrmUserBase(f, h);
        ReadPrmPaths(f, h);
        ReadPrmTables(f, h, t);
        break;
      }
      case 1:
        ParseAccessClasses(bytes, t, cfg);
        TAV_FUZZ_CHECK(t.classTable.size() <= 49);
        for (const AccessClass& c : t.classTable) TAV_FUZZ_CHECK(c.name.size() <= 9);
        break;
      default: {
        std::vector<std::string> lines;
        std::string cur;
        for (char c : bytes) {
          if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
          } else {
            cur.push_back(c);
          }
        }
        lines.push_back(cur);
        ParseArchivers(lines, t);
        TAV_FUZZ_CHECK(t.archiverCount >= 0 && t.archiverCount <= 255);
        for (int i = 1; i <= t.archiverCount; ++i) TAV_FUZZ_CHECK(t.archiverNames[size_t(i)].size() == 8);
        break;
      }
    }
  } catch (const Failure&) {
  }
  return 0;
}
