#pragma once
// Process facts handed to the program at its entry, so tests can supply them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tav {

struct ProcessEnv {
  std::vector<std::string> args;  // shell arguments after the program name, UTF-8
  // Environment lookup (UTF-8); nullopt when unset.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  static ProcessEnv FromMain(int argc, char** argv);
};

}  // namespace tav
