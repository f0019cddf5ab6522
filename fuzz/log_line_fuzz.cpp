// The log line builder: whatever the text (a user's name from the file),
// the line is one line of the host's layout: the fixed prefix, then the text
// with every control byte (DEL too) made a blank, nothing added or lost.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "maintenance/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  fuzz::Input in(data, size);
  LocalTime at;
  at.year = in.Range(1980, 2107);
  at.month = in.Range(1, 12);
  at.day = in.Range(1, 31);
  at.hour = in.Range(0, 23);
  at.minute = in.Range(0, 59);
  at.second = in.Range(0, 59);
  const char tag = char(33 + in.U8() % 94);  // the callers' tags are printable
  const std::string text = in.Rest();
  const std::string line = maint::FormatLogLine(tag, text, at);
  if (text.empty()) {
    TAV_FUZZ_CHECK(line.empty());
    return 0;
  }
  // tag, blank, dd, blank, Mon, blank, hh:mm:ss, " TAV  "
  const size_t prefix = 1 + 1 + 2 + 1 + 3 + 1 + 8 + 6;
  TAV_FUZZ_CHECK(line.size() == prefix + text.size());
  TAV_FUZZ_CHECK(line[0] == tag && line[1] == ' ' && line.compare(prefix - 6, 6, " TAV  ") == 0);
  for (size_t i = 1; i < prefix; ++i) TAV_FUZZ_CHECK(uint8_t(line[i]) >= 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = uint8_t(text[i]);
    TAV_FUZZ_CHECK(line[prefix + i] == (c < 32 || c == 0x7F ? ' ' : char(c)));
  }
  return 0;
}
