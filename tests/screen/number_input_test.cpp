// EditLong and EditWord: limits, unchanged texts and the repaint.
#include <string>

#include "platform/cp437.h"
#include "screen/number_input.h"
#include "support/screen_fixture.h"

namespace tav {
namespace {

using test::ScreenTest;

const std::string kEnter = "\r", kEsc = "\x1b", kBs = "\b";
const std::string kEnd = key::Ext(key::kEnd), kCtrlEnd = key::Ext(key::kCtrlEnd);

// EditLong returns whether it stored a value. Enter on an unchanged text stores nothing, which is
// how -5 survives; emptying the field counts as a change and stores 0. Esc drops what was typed.
TEST_F(ScreenTest, EditLongTakesTheNumberOfAChangedText) {
  struct Case {
    int32_t before;
    std::string keys;  // typed after Ctrl-End clears the field (when `clear`)
    bool clear;
    std::string finish;
    int32_t after;
    bool stored;
  };
  const Case cases[] = {
      {1234, "99", true, kEnter, 99, true},
      {1234, "", false, kEnter, 1234, false},  // unchanged text keeps the value
      {1234, "77", true, kEsc, 1234, false},
      {-5, "", false, kEnter, -5, false},
      {-5, "", true, kEnter, 0, true},  // emptied: 0
      {0, "99999999", true, kEnter, 99999999, true},
  };
  for (const Case& k : cases) {
    // The cursor starts at position 1, so Ctrl-End removes the whole old number before the new one
    // is typed.
    if (k.clear) kb.PushExt(key::kCtrlEnd);
    kb.Type(k.keys);
    kb.Push(k.finish);
    int32_t v = k.before;
    EXPECT_EQ(EditLong(app, v, 13, 12, 8), k.stored) << k.before << " " << k.keys;
    EXPECT_EQ(v, k.after) << k.before << " " << k.keys;
  }
}

// The fill has to cover the field up to its full width of 8, here six cells after "12".
TEST_F(ScreenTest, EditLongShowsTheValueWithTheFill) {
  kb.Push(kEnter);
  int32_t v = 12;
  EditLong(app, v, 13, 12, 8);
  EXPECT_EQ(fx.Utf8(13, 12, 8), "12░░░░░░");
}

TEST_F(ScreenTest, EditWordLimitsTo65535) {
  struct Case {
    uint16_t before;
    std::string typed;  // after clearing; empty = no change
    uint16_t after;
  };
  // Five digits can exceed what 16 bits hold: 99999 must stop at 65535 and not wrap around to
  // 34463. Leading zeros do not matter, so "00100" is 100.
  const Case cases[] = {{100, "99999", 65535}, {100, "65535", 65535}, {100, "7", 7},
                        {65000, "", 65000},    {100, "00100", 100}};
  for (const Case& k : cases) {
    // With nothing to type the field is left alone, so that row tests an unchanged value above the
    // signed 16-bit range.
    if (!k.typed.empty()) kb.Push(kCtrlEnd);
    kb.Type(k.typed);
    kb.Push(kEnter);
    uint16_t v = k.before;
    EditWord(app, v, 13, 58, 'N', 5);
    EXPECT_EQ(v, k.after) << k.typed;
  }
}

}  // namespace
}  // namespace tav
