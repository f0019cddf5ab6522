// Arbitrary TAV.CFG contents: loading takes what is there and keeps the
// defaults for the rest; never a crash.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "startup/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  const std::string path =
      fuzz::WriteScratch("TAV.CFG", std::string_view(reinterpret_cast<const char*>(data), size));
  ConfigSettings cfg;
  try {
    LoadConfig(cfg, path);
  } catch (const Failure&) {
  }
  return 0;
}
