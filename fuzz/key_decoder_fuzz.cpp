// The key decoder: any mix of terminal bytes, curses codes and escape-delay
// timeouts gives only well-formed key values (a paste: text without control
// characters, within its limit), keeps no sequence or paste pending past a
// timeout, never queues more keys than it was fed, and afterwards decodes a
// typed letter as that letter (no state left behind).
//
// Input: bytes fed as they are, except 0xFF b c: b = 0 is a timeout, else the
// curses code 256 + ((b << 8 | c) % 512).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  KeyDecoder d;
  size_t fed = 0, keys = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      const unsigned b = i + 1 < size ? data[i + 1] : 0, c = i + 2 < size ? data[i + 2] : 0;
      i += 2;
      if (b == 0) {
        d.Timeout();
        TAV_FUZZ_CHECK(!d.Partial());
      } else {
        d.Feed(KeyDecoder::kFirstCursesCode + int(((b << 8) | c) % 512));
      }
    } else {
      d.Feed(data[i]);
    }
    ++fed;
    while (d.HasKey()) {
      const std::string k = d.Next();
      TAV_FUZZ_CHECK(!k.empty());
      if (key::IsPaste(k)) {
        const std::string_view text = key::PastedText(k);
        TAV_FUZZ_CHECK(!text.empty() && text.size() <= KeyDecoder::kMaxPaste);
        for (char c : text) TAV_FUZZ_CHECK(uint8_t(c) >= 0x20 && uint8_t(c) != 0x7f);
      } else {
        TAV_FUZZ_CHECK(k.size() <= 2);
      }
      ++keys;
    }
    // One unit completes at most one key, plus an Esc it broke off.
    TAV_FUZZ_CHECK(keys <= 2 * fed);
  }
  d.Timeout();
  TAV_FUZZ_CHECK(!d.Partial());
  while (d.HasKey()) d.Next();
  d.Feed('x');
  TAV_FUZZ_CHECK(d.HasKey() && d.Next() == key::Ch('x') && !d.HasKey());
  return 0;
}
