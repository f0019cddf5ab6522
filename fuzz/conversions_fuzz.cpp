// Stamps and number bases: a stamp with a date in the range the two-digit
// year can name (1980-2079, 2000 excepted: year 00 reads as no date) comes
// back from its text unchanged; any text gives either no date or a day of
// 1-31 and a month of 1-12. ConvertNumberBase there and back again keeps
// the 32-bit value.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "userfile/conversions.h"

namespace {

// The twelve digits the stamp editor offers for a stamp's text; an unknown
// date is six zeros.
std::string DigitsOf(const std::string& text) {
  std::string d = text.compare(0, 8, "Unknown ") == 0 ? "000000" : "";
  for (char c : text)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  fuzz::Input in(data, size);
  const int format = in.U8() % 4;  // 3 falls back to day/month/year
  const uint32_t stamp = in.U32();

  const int day = int(stamp & 0x1F), month = int((stamp >> 5) & 0xF),
            year = int((stamp >> 9) & 0x7F) + 1980;
  const std::string text = StampToText(stamp, format);
  TAV_FUZZ_CHECK(text.size() == 16);
  const uint32_t back = TextToStamp(DigitsOf(text), format);
  const bool valid = day >= 1 && month >= 1 && month <= 12 && year <= 2079 && year != 2000;
  if (valid) {
    TAV_FUZZ_CHECK(back == stamp);
  } else if (year <= 2079) {
    // Day 0, month 0 or 13-15, or year 00: no date. (Years past 2079 have
    // no two-digit text of their own; they read as another century.)
    TAV_FUZZ_CHECK(!StampHasDate(back) && (back & 0xFFFF) == 0);
    if (day == 0) TAV_FUZZ_CHECK(text.compare(0, 8, "Unknown ") == 0);
  }
  // The time of day survives whatever the date.
  TAV_FUZZ_CHECK(back >> 16 == stamp >> 16);

  // Arbitrary typed digits.
  const std::string typed = in.Bytes(14);
  const uint32_t t = TextToStamp(typed, format);
  if (StampHasDate(t)) {
    TAV_FUZZ_CHECK((t & 0x1F) <= 31);
    TAV_FUZZ_CHECK(((t >> 5) & 0xF) >= 1 && ((t >> 5) & 0xF) <= 12);
  } else {
    TAV_FUZZ_CHECK((t & 0xFFFF) == 0);
  }

  // Number bases.
  const int from = 2 + in.U8() % 35, to = 2 + in.U8() % 35;
  const std::string digits = in.Rest();
  const std::string converted = ConvertNumberBase(digits, from, to);
  TAV_FUZZ_CHECK(!converted.empty());
  for (char c : converted) {
    const bool digit = c >= '0' && c <= '9' ? c - '0' < to : c >= 'A' && c <= 'Z' && c - 'A' + 10 < to;
    TAV_FUZZ_CHECK(digit);
  }
  TAV_FUZZ_CHECK(converted.size() == 1 || converted[0] != '0');
  TAV_FUZZ_CHECK(ConvertNumberBase(converted, to, from) == ConvertNumberBase(digits, from, from));
  return 0;
}
