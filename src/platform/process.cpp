#include "platform/process.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>

namespace tav {

ProcessEnv ProcessEnv::FromMain(int argc, char** argv) {
  ProcessEnv env;
  for (int i = 1; i < argc; ++i) env.args.emplace_back(argv[i]);
  env.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    // A variable set to nothing gives an empty string, not nullopt.
    if (!v) return std::nullopt;
    return std::string(v);
  };
  return env;
}

void ReturnLargeBlocksAtOnce() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  // A fixed threshold also turns off the library's raising of it.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace tav
