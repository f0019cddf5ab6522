/*
 * Checks the conversions between packed record fields and the text shown or typed for them: dates,
 * flags, keys, names, passwords, expiry rules and number bases. Most tests run a table of inputs
 * with exact expected strings, so column widths and padding are part of what they fix. Stamp packs
 * dates independently of the code under test, and several tests convert both ways to show that
 * nothing is lost.
 */
#include "userfile/conversions.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace tav {
namespace {

// Packs the date into the low 16 bits and the time into the high 16. 1999-12-31 is 19 * 512 + 12 *
// 32 + 31 = 10143, and 23:59:58 is 23 * 2048 + 59 * 32 + 29 = 49021. Seconds are halved, so odd
// ones are rounded down.
uint32_t Stamp(int year, int month, int day, int h, int m, int s) {
  uint32_t date = uint32_t((year - 1980) * 512 + month * 32 + day);
  uint32_t time = uint32_t(h * 2048 + m * 32 + s / 2);
  return date | time << 16;
}

// The result is eight characters of date and eight of time with nothing between them; "Unknown "
// keeps that width. Formats 0, 1 and 2 put day, month or year first. Second 9 comes back as 08
// because it is stored as 4.
TEST(Conversions, StampToText) {
  struct Case {
    uint32_t stamp;
    int format;
    const char* text;
  } cases[] = {
      {0, 0, "Unknown 00:00:00"},
      {0x2A21, 1, "01/01/0100:00:00"},
      {Stamp(1999, 12, 31, 23, 59, 58), 0, "31/12/9923:59:58"},
      {Stamp(1999, 12, 31, 23, 59, 58), 1, "12/31/9923:59:58"},
      {Stamp(1999, 12, 31, 23, 59, 58), 2, "99/12/3123:59:58"},
      {Stamp(2024, 6, 5, 7, 8, 9), 0, "05/06/2407:08:08"},
      // No date but a time: the time part is still produced.
      {uint32_t(12 * 2048 + 30 * 32) << 16, 2, "Unknown 12:30:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(StampToText(c.stamp, c.format), c.text) << c.stamp;
}

// The input is six two-digit groups, three for the date in the format's order and three for the
// time. Years 80 to 99 mean 1980 to 1999, and 01 to 79 mean 2001 to 2079. Second 59 is stored as
// 29, so 23:59:59 gives the same 49021 as 23:59:58. An invalid date clears only the date half.
TEST(Conversions, TextToStamp) {
  struct Case {
    const char* digits;
    int format;
    uint32_t date, time;
  } cases[] = {
      {"311299235959", 0, 10143, 49021},
      {"123199235959", 1, 10143, 49021},
      {"991231235959", 2, 10143, 49021},
      {"010101000000", 0, (2001 - 1980) * 512 + 32 + 1, 0},
      {"010179000000", 0, (2079 - 1980) * 512 + 32 + 1, 0},
      {"010180000000", 0, 32 + 1, 0},
      // No date: year 00, month 13, day 32, day 0.
      {"010100120000", 2, 0, 12 * 2048},
      {"011300000000", 0, 0, 0},
      {"320199000000", 0, 0, 0},
      {"000199000000", 0, 0, 0},
      // A group counts by its leading digits: "1 " is 1, " 1" is 0.
      {"1 0199000000", 0, (1999 - 1980) * 512 + 32 + 1, 0},
      {" 10199000000", 0, 0, 0},
      // Missing groups count 0.
      {"150699", 0, (1999 - 1980) * 512 + 6 * 32 + 15, 0},
  };
  for (const Case& c : cases) {
    uint32_t s = TextToStamp(c.digits, c.format);
    EXPECT_EQ(s & 0xFFFF, c.date) << c.digits;
    EXPECT_EQ(s >> 16, c.time) << c.digits;
  }
  // Round trip in every format.
  for (int f = 0; f < 3; ++f) {
    // The second is even, as an odd one would not survive the round trip.
    uint32_t s = Stamp(2003, 4, 5, 6, 7, 8);
    std::string t = StampToText(s, f);
    // Picks the digit pairs around the separators: in format 0, "05/04/0306:07:08" becomes
    // "050403060708".
    std::string digits = t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2) + t.substr(8, 2) +
                         t.substr(11, 2) + t.substr(14, 2);
    EXPECT_EQ(TextToStamp(digits, f), s) << f;
  }
}

TEST(Conversions, DobToText) {
  UserRecord r;
  r.SetDobMonth(7);
  r.SetDobYear(1965);
  // Month and year are already set, so this shows that a missing day alone makes the date unknown.
  EXPECT_EQ(DobToText(r, 0), "Unknown ");
  r.SetDobDay(3);
  EXPECT_EQ(DobToText(r, 0), "03/07/65");
  EXPECT_EQ(DobToText(r, 1), "07/03/65");
  EXPECT_EQ(DobToText(r, 2), "65/07/03");
  r.SetDobYear(2001);
  EXPECT_EQ(DobToText(r, 0), "03/07/01");
}

// The leftmost character is bit 0: "NYNNNNNN" sets bit 1, which is 0x02. 0x181 loses its bit 8 and
// shows as 0x81, bits 0 and 7.
TEST(Conversions, FlagsBothWays) {
  EXPECT_EQ(TextToFlags("NYNNNNNN", "N"), 0x02u);
  EXPECT_EQ(TextToFlags("NNNNNNNY", "N"), 0x80u);
  EXPECT_EQ(FlagsToText(0x02, "Y", "N"), "NYNNNNNN");
  EXPECT_EQ(FlagsToText(0x181, "Y", "N"), "YNNNNNNY");  // only the low byte counts
  // Goes through every byte value, and ASSERT stops at the first mismatch.
  for (unsigned v = 0; v < 256; ++v) ASSERT_EQ(TextToFlags(FlagsToText(v, "Y", "N"), "N"), v);
  // Anything but the no-text counts as set.
  EXPECT_EQ(TextToFlags("x.......", "."), 0x01u);
}

TEST(Conversions, KeysToText) {
  const std::string dot = "∙"_cp;
  // The expectations below use the byte 0xF9 directly, so the test ends here if the dot converts
  // to something else.
  ASSERT_EQ(dot, "\xF9");
  EXPECT_EQ(KeysToText(0), std::string(32, '\xF9'));
  std::string oneAndA(32, '\xF9');
  oneAndA[0] = '1';
  oneAndA[8] = 'A';
  // 0x101 has bits 0 and 8 set, which are positions 0 and 8 in the text. KeyLabel counts from 1,
  // so bit 8 is key 9, labelled A.
  EXPECT_EQ(KeysToText(0x101), oneAndA);
  EXPECT_EQ(KeysToText(0xFFFFFFFF), "12345678ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(KeyLabel(1), '1');
  EXPECT_EQ(KeyLabel(8), '8');
  EXPECT_EQ(KeyLabel(9), 'A');
  EXPECT_EQ(KeyLabel(32), 'X');
}

TEST(Conversions, TwoDigitsAndTextFields) {
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(1999), "99");
  EXPECT_EQ(TwoDigits(2005), "05");

  // The explicit length keeps the bytes after the first NUL in the input; they must come out as
  // blanks, not as old text.
  EXPECT_EQ(TextForDisplay(std::string("Bob\0x\0y", 7)), "Bob    ");
  EXPECT_EQ(TextForDisplay(std::string(36, 'Z')), std::string(36, 'Z'));  // full width, no NUL
  // The reverse direction: trailing blanks are dropped and the rest of the field is filled with
  // NULs. Text that is too long is cut, and text of exactly the field's width is stored without a
  // NUL.
  EXPECT_EQ(StoreText("Bob  ", 6), std::string("Bob\0\0\0", 6));
  EXPECT_EQ(StoreText("   ", 3), std::string(3, '\0'));
  EXPECT_EQ(StoreText("abcdefgh", 5), "abcde");
  EXPECT_EQ(StoreText(std::string(36, 'N'), 36), std::string(36, 'N'));
}

TEST(Conversions, DisplayTables) {
  EXPECT_EQ(HelpLevelName(6), "Novice");
  EXPECT_EQ(HelpLevelName(4), "Regular");
  EXPECT_EQ(HelpLevelName(2), "Expert");
  EXPECT_EQ(HelpLevelName(3), "");

  // The same record is changed step by step, so the order matters: bit 0x80 turns mode 1 into Rip,
  // yet mode 7 still gives Avatar with that bit set.
  UserRecord r;
  EXPECT_EQ(VideoModeText(r), "TTY     ");
  r.SetVidMode(1);
  EXPECT_EQ(VideoModeText(r), "ANSI    ");
  r.SetBits(0x80);
  EXPECT_EQ(VideoModeText(r), "Rip     ");
  r.SetVidMode(7);
  EXPECT_EQ(VideoModeText(r), "Avatar  ");

  EXPECT_EQ(SexText(0), "Unknown");
  EXPECT_EQ(SexText(1), "Male   ");
  EXPECT_EQ(SexText(2), "Female ");
  EXPECT_EQ(SexText(9), "       ");

  EXPECT_EQ(StatusMarker(0), "         ");
  EXPECT_EQ(StatusMarker(1), "  DELETED");
  EXPECT_EQ(StatusMarker(2), "PERMANENT");
  EXPECT_EQ(StatusMarker(4), " TAGGED! ");
  // The status is compared as a whole value, not as bits: 3 shows neither of the texts for 1 and
  // 2.
  EXPECT_EQ(StatusMarker(3), "         ");
  EXPECT_EQ(StatusMarker(-1), "         ");
}

// A password shows only if the setting is on, bit 0x40 is clear and the record is not a sysop's. A
// hidden one is always 16 asterisks, so its length does not show.
TEST(Conversions, PasswordVisibility) {
  struct Case {
    bool show;
    uint8_t bits;
    uint16_t priv;
    bool visible;
  } cases[] = {
      {true, 0, 10, true},   {false, 0, 10, false},
      {true, 0x40, 10, false},  // stored encrypted
      {true, 0, 100, false},    // sysop record, even with the setting on
  };
  for (const Case& c : cases) {
    UserRecord r;
    r.SetPassword("secret");
    r.SetBits(c.bits);
    r.SetPriv(c.priv);
    EXPECT_EQ(PasswordVisible(r, c.show, 100), c.visible);
    EXPECT_EQ(PasswordText(r, c.show, 100),
              c.visible ? "secret          " : "****************");
  }
  UserRecord sysop;
  sysop.SetPriv(100);
  EXPECT_TRUE(IsSysop(sysop, 100));
  // Priv 100 against level 99 is no sysop, so a level above the sysop's does not count.
  EXPECT_FALSE(IsSysop(sysop, 99));
}

TEST(Conversions, LocalTimeToStamp) {
  LocalTime t{2024, 6, 15, 13, 45, 31};
  uint32_t s = LocalTimeToStamp(t);
  EXPECT_EQ(StampToText(s, 0), "15/06/2413:45:30");
  EXPECT_TRUE(StampHasDate(s));
  // The mask clears the low five bits, the day. Month and year remain, but without a day the stamp
  // has no date.
  EXPECT_FALSE(StampHasDate(s & 0xFFFFFFE0));
}

// In the flags, 1 is a date condition, 2 a minutes condition, 4 demotes and 8 hangs up, so 9 is
// date with hangup and 6 is minutes with demotion. Only one condition with one action gives a
// summary; 3, 12, 13 and 0 do not. The text is normally 29 wide, with minutes right-aligned in
// seven columns before the m.
TEST(Conversions, ExpirySummary) {
  // Returns one padded name, one short name and, for other levels, an empty one, to cover each way
  // the class column is filled.
  auto className = [](uint16_t level) -> std::string {
    return level == 30 ? "Normal   " : level == 40 ? "Priv" : "";
  };
  const uint32_t date = Stamp(1999, 12, 31, 0, 0, 0);
  struct Case {
    uint8_t flags;
    uint32_t date;
    int32_t minutes;
    uint16_t cls;
    const char* text;
  } cases[] = {
      {9, date, 0, 0, "31/12/99 > Hangup            "},
      {6, 0, 90, 30, "     90m > Demote > Normal   "},
      {5, date, 0, 30, "31/12/99 > Demote > Normal   "},
      {10, 0, 1234567, 0, "1234567m > Hangup            "},
      {10, 0, 12345678, 0, "12345678m > Hangup            "},  // longer shown in full
      {5, date, 0, 40, "31/12/99 > Demote > Priv     "},      // name padded to 9
      {5, date, 0, 77, "31/12/99 > Demote > "},                // no such class
      // The condition fails: no date, or no minutes.
      {5, 0, 0, 30, "None                         "},
      {9, uint32_t(5) << 16, 0, 0, "None                         "},
      {6, 0, 0, 30, "None                         "},
      {10, 0, -5, 0, "None                         "},
      // Combinations the editor never writes.
      {3, date, 90, 30, "None                         "},
      {12, date, 90, 30, "None                         "},
      {13, date, 90, 30, "None                         "},
      {0, date, 90, 30, "None                         "},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps fields of the previous one from leaking in.
    UserRecord r;
    r.SetExpireFlags(c.flags);
    r.SetExpireDate(c.date);
    r.SetExpireMinutes(c.minutes);
    r.SetExpireClass(c.cls);
    EXPECT_EQ(ExpirySummary(r, 0, className), c.text) << int(c.flags);
  }
  UserRecord r;
  r.SetExpireFlags(9);
  r.SetExpireDate(date);
  // Only the date column depends on the format, so the first eight characters are enough.
  EXPECT_EQ(ExpirySummary(r, 2, className).substr(0, 8), "99/12/31");
}

// Blanks are skipped, so "1 0" is ten. Reading stops at the first character that is no digit of
// the base: "19" in base 8 gives 1, and "ff" gives 0 because only capital letters count. ZZ in
// base 36 is 35 * 36 + 35 = 1295.
TEST(ConvertNumberBase, Examples) {
  struct Case {
    const char* digits;
    int from, to;
    const char* out;
  } cases[] = {
      {"255", 10, 16, "FF"}, {"ff", 16, 10, "0"},  {"26", 10, 16, "1A"},
      {"10", 10, 16, "A"},   {"12", 10, 16, "C"},  {"0", 10, 16, "0"},
      {"", 10, 16, "0"},     {"FF", 16, 10, "255"}, {"1 0", 10, 2, "1010"},
      {"19", 8, 10, "1"},  // 9 is no octal digit
      {"ZZ", 36, 10, "1295"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertNumberBase(c.digits, c.from, c.to), c.out) << c.digits << " " << c.from;
}

}  // namespace
}  // namespace tav
