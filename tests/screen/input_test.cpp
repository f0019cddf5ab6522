// GetKey, WaitKey, the key string mask and the Alt-key positions.
#include <string>

#include "support/doubles.h"
#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/input.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::ScreenFixture;
using test::ScreenTest;

// Lets the test see how often GetKey brings the screen up to date.
class CountingConsole : public Console {
 public:
  void Flush() override { ++flushes; }
  int flushes = 0;
};

// The first call finds a key and leaves the clock at 0. The second finds none, returns an empty
// string and lets 1 ms pass, which keeps polling loops from spinning. Both calls flush.
TEST(GetKey, FlushesPollsOnceAndWaitsOnlyWhenNoKeyIsThere) {
  CountingConsole con;
  ScriptedKeyboard kb;
  FakeClock clock;
  MemoryBatchConsole out;
  App app(con, kb, clock, out);
  kb.Push("x");
  EXPECT_EQ(GetKey(app), "x");
  EXPECT_EQ(clock.ms, 0) << "a key that is there is handled at once";
  EXPECT_EQ(GetKey(app), "");
  EXPECT_EQ(clock.ms, 1);
  EXPECT_EQ(con.flushes, 2);
}

TEST_F(ScreenTest, WaitKeyLastsItsTimeOnTheMonotonicClock) {
  // Begun a second before midnight: the wait still lasts its full time.
  for (LocalTime now : {LocalTime{2024, 6, 15, 12, 0, 0}, LocalTime{2024, 6, 15, 23, 59, 59}}) {
    // Only the wall clock differs between the two rounds; the wait has to be measured on ms, which
    // does not wrap at midnight.
    fx.clock.now = now;
    fx.clock.ms = 5'000'000;
    EXPECT_EQ(WaitKey(app, 2.5f), "");
    const int64_t elapsed = fx.clock.ms - 5'000'000;
    // The wait may overrun by up to 2 ms but must not end early or exactly on time.
    EXPECT_GT(elapsed, 2500);
    EXPECT_LE(elapsed, 2502);
  }
}

TEST_F(ScreenTest, WaitKeyReturnsTheFirstKeyUpperCased) {
  struct Case {
    std::string in, out;
  };
  // Upper-casing also reaches the second byte of an extended key: 117 is the code of "u", so it
  // comes back as 85. The code for PgDn is outside that range and passes unchanged.
  const Case cases[] = {
      {"a", "A"}, {"Z", "Z"}, {"5", "5"}, {"\x1b", "\x1b"},
      {key::Ext(key::kCtrlEnd), key::Ext(85)},  // 117 - 32, as the host did
      {key::Ext(key::kPgDn), key::Ext(key::kPgDn)},
  };
  for (const Case& k : cases) {
    kb.Push(k.in);
    const int64_t t0 = fx.clock.ms;
    EXPECT_EQ(WaitKey(app, 3), k.out);
    EXPECT_EQ(fx.clock.ms - t0, 0);
  }
}

// The character at index i stands for bit i: index 0 gives 0x1, index 8 gives 0x100 and index 31
// gives 0x80000000.
TEST(TextToKeys, MasksFromKeyStrings) {
  std::string off(32, char(0xF9));
  std::string onlyX = off, only1 = off, some = off;
  onlyX[31] = 'X';
  only1[0] = '1';
  EXPECT_EQ(TextToKeys(onlyX), 0x80000000u);
  EXPECT_EQ(TextToKeys(only1), 0x1u);
  EXPECT_EQ(TextToKeys(off), 0u);
  // Any character but "∙" counts as held.
  some[8] = '?';
  EXPECT_EQ(TextToKeys(some), 0x100u);
  // Bits at both ends and mixed patterns must survive the trip to text and back.
  for (uint32_t mask : {0x12345678u, 0xFFFFFFFFu, 0x80000001u, 0x00FF0000u})
    EXPECT_EQ(TextToKeys(KeysToText(mask)), mask) << std::hex << mask;
}

TEST(AltKeys, ScanCodesSelectTheirKeys) {
  // Scan code -> key position (1-32), as the letter's name ("1".."8", "A".."X").
  const std::string letters = "QWERTUIOPASDFGHJKLXCVBNM";
  const int scans[] = {16, 17, 18, 19, 20, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    // Positions 1 to 8 belong to the digits, so A is 9 and X is 32. Scan code 16 is Q: 8 + 16 + 1
    // = 25.
    EXPECT_EQ(AltKeyPosition(scans[i]), 8 + letters[i] - 'A' + 1) << letters[i];
    EXPECT_EQ(KeyLabel(AltKeyPosition(scans[i])), letters[i]);
    EXPECT_TRUE(IsAltKeyScan(scans[i]));
  }
  for (int d = 0; d < 8; ++d) EXPECT_EQ(AltKeyPosition(120 + d), d + 1);
  // Includes 21 and 44, the codes of Y and Z, which have no position, and the neighbours of the
  // accepted ranges, such as 119 and 128.
  for (int scan : {15, 21, 26, 29, 39, 44, 51, 59, 71, 117, 119, 128})
    EXPECT_FALSE(IsAltKeyScan(scan)) << scan;
}

}  // namespace
}  // namespace tav
