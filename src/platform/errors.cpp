#include "platform/errors.h"

namespace tav {
namespace {

// "  Exiting with errorlevel 1, error code = P053.": the code as three digits.
std::string FailureLine(int code) {
  std::string digits = std::to_string(code < 0 ? 0 : code % 1000);
  digits.insert(0, 3 - digits.size(), '0');
  return "  Exiting with errorlevel 1, error code = P" + digits + ".";
}

}  // namespace

Failure::Failure(Fail code, const std::string& what)
    : std::runtime_error(what),
      ProgramEnd{.exitCode = 1,
                 .text = FailureLine(int(code)),
                 .fg = kFailureFg,
                 .sound = true,
                 .detail = what},
      code_(code) {}

}  // namespace tav
