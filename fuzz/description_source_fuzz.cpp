// The description source of /a: whatever the file holds, the three lines are
// 55 characters each, and the bounded read gives the same description as
// wrapping every line of the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "startup/description_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  const std::string path = fuzz::WriteScratch(
      "DESC.TXT", std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> bounded, whole;
  try {
    bounded = ReadDescriptionSource(path);
    whole = fs::ReadTextLines(path);
  } catch (const Failure&) {
    std::abort();
  }
  TAV_FUZZ_CHECK(bounded.size() <= 3);
  const std::array<std::string, 3> a = WrapDescription(bounded), b = WrapDescription(whole);
  for (const std::string& l : a) TAV_FUZZ_CHECK(l.size() == 55);
  TAV_FUZZ_CHECK(a == b);
  TAV_FUZZ_CHECK(JoinDescription(a).size() == 165);
  return 0;
}
