/*
 * Tests a text screen of 25 rows by 80 columns, counted from 1, whose cells keep a character and
 * two colours that the tests read back.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace tav {
namespace {

TEST(Console, PrintWrapsAtColumn80AndNeverScrolls) {
  Console c;
  c.SetColors(14, 1);
  c.PrintAt(1, 79, "abc");
  EXPECT_EQ(c.Text(1, 79, 2), "ab");
  EXPECT_EQ(c.Text(2, 1, 1), "c");
  EXPECT_EQ(c.Fg(2, 1), 14);
  EXPECT_EQ(c.Bg(2, 1), 1);
  c.PrintAt(25, 80, "xy");  // the last cell; the rest is dropped
  EXPECT_EQ(c.Text(25, 80, 1), "x");
  EXPECT_EQ(c.Text(1, 1, 1), " ");
}

TEST(Console, AdvanceToFillsWithCurrentColours) {
  Console c;
  c.SetColors(7, 4);
  c.GotoXY(3, 5);
  c.AdvanceTo(10);
  EXPECT_EQ(c.Col(), 10);
  EXPECT_EQ(c.Bg(3, 9), 4);
  // Column 10 is where the cursor stops, so it is not filled.
  EXPECT_EQ(c.Bg(3, 10), 0);
}

}  // namespace
}  // namespace tav
