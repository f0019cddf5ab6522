/*
 * Copies the arguments once but reads the environment afresh on each lookup.
 */
#include "platform/process.h"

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

}  // namespace tav
