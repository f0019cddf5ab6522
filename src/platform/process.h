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

// Makes memory of a few hundred kilobytes and more, once freed, go back to
// the system at once. By default the C library keeps such blocks in the
// process after the first large one is freed (it raises its threshold for
// giving memory back), so the megabytes a sort held stayed with the process
// through the save that followed. Called once at the program's start.
void ReturnLargeBlocksAtOnce();

}  // namespace tav
