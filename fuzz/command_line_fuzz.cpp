// The command line: arbitrary arguments (NUL-separated in the input) give a
// run, the usage or a refusal with its text and a failing exit code, and
// the values of a run stay in their ranges.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "startup/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  if (size == 0) return 0;
  const uint8_t exists = data[0];  // bit 0: the /a file exists; bit 1: paths exist
  std::vector<std::string> args(1);
  for (size_t i = 1; i < size && args.size() < 64; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += char(data[i]);
  }
  const ParseResult r = ParseCommandLine(
      args, [&](std::string_view) { return (exists & 1) != 0; },
      [&](std::string_view) { return (exists & 2) != 0; });
  switch (r.action) {
    case CommandAction::kRun:
      TAV_FUZZ_CHECK(r.cl.sortPrimary >= 0 && r.cl.sortPrimary <= 14);
      TAV_FUZZ_CHECK(r.cl.sortSecondary >= 0 && r.cl.sortSecondary <= 14);
      TAV_FUZZ_CHECK(r.message.empty());
      break;
    case CommandAction::kUsage:
      TAV_FUZZ_CHECK(r.exitCode == 0);
      break;
    case CommandAction::kRefuse:
      TAV_FUZZ_CHECK(r.exitCode != 0 && r.message.size() > 3 && r.message.back() == '\n');
      break;
    case CommandAction::kWrongUse:
      TAV_FUZZ_CHECK(r.exitCode == 1 && !r.message.empty());
      break;
  }
  // The helpers the parser builds on.
  for (const std::string& a : args) {
    const int32_t n = LeadingNumber(a);
    (void)n;
    const std::string up = UpperAscii(a);
    TAV_FUZZ_CHECK(up.size() == a.size());
    for (size_t i = 0; i < a.size(); ++i)
      TAV_FUZZ_CHECK(up[i] == (a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i]));
    if (!a.empty()) {
      const int k = SortKeyOfSwitchLetter(a[0]);
      TAV_FUZZ_CHECK(k >= 0 && k <= 14);
    }
  }
  return 0;
}
