// The help file as the help page reads it: any bytes give lines without a
// line end in them, made of the file's bytes in their order, and never more
// text than the file holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("TAV.HLP", bytes);
  std::vector<std::string> lines;
  try {
    lines = fs::ReadTextLines(path);
  } catch (const Failure&) {
    std::abort();  // a readable file always reads
  }
  TAV_FUZZ_CHECK(lines.size() <= size + 1);
  size_t at = 0;
  for (const std::string& line : lines) {
    TAV_FUZZ_CHECK(line.find('\n') == std::string::npos);
    for (char c : line) {
      at = bytes.find(c, at);
      TAV_FUZZ_CHECK(at != std::string_view::npos);
      ++at;
    }
  }
  return 0;
}
