#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

struct GlyphCase {
  uint8_t byte;
  char32_t glyph;
};

// Spot checks across every region of the table: controls, ASCII, letters,
// box drawing, blocks, Greek and the marks the screens use.
constexpr GlyphCase kGlyphCases[] = {
    {0x00, U' '},  {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'}, {0x18, U'↑'},
    {0x19, U'↓'},  {0x1A, U'→'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'},
    {0x7E, U'~'},  {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x81, U'ü'}, {0x9E, U'₧'}, {0xA9, U'⌐'},
    {0xB0, U'░'},  {0xB3, U'│'}, {0xBA, U'║'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xC4, U'─'},
    {0xC5, U'┼'},  {0xC9, U'╔'}, {0xCD, U'═'}, {0xD9, U'┘'}, {0xDA, U'┌'}, {0xDB, U'█'},
    {0xDF, U'▀'},  {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFB, U'√'},
    {0xFD, U'²'},  {0xFE, U'■'}, {0xFF, U'\u00A0'},
};

TEST(Cp437, TableSpotChecksBothWays) {
  for (const auto& c : kGlyphCases) {
    SCOPED_TRACE(int(c.byte));
    EXPECT_EQ(cp437::ToUnicode(c.byte), c.glyph);
    if (c.byte == 0x00 || c.byte == 0x20) continue;  // both show as a blank
    std::string utf8 = cp437::ToUtf8(std::string(1, char(c.byte)));
    EXPECT_EQ(cp437::FromUtf8(utf8), std::string(1, char(c.byte)));
  }
}

TEST(Cp437, NoByteReachesTheTerminalAsAControl) {
  for (int b = 0; b < 256; ++b) {
    char32_t u = cp437::ToUnicode(uint8_t(b));
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << b;
  }
}

TEST(Cp437, AllBytesRoundTripThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  const std::string utf8 = cp437::ToUtf8(all);
  EXPECT_EQ(cp437::FromUtf8(utf8), all);
  EXPECT_EQ(cp437::ToUtf8(std::string(1, '\0')), " ");
  // 256 distinct glyphs apart from the blank shared by 0x00 and 0x20
  for (int a = 1; a < 256; ++a)
    for (int b = a + 1; b < 256; ++b) ASSERT_NE(cp437::ToUnicode(a), cp437::ToUnicode(b)) << a << " " << b;
}

TEST(Cp437, AsciiIsIdentityAndControlsPassFromUtf8) {
  std::string ascii;
  for (int b = 0x20; b < 0x7F; ++b) ascii += char(b);
  EXPECT_EQ(cp437::ToUtf8(ascii), ascii);
  EXPECT_EQ(cp437::FromUtf8(ascii), ascii);
  EXPECT_EQ(cp437::FromUtf8(std::string("a\x07\n\r\x1b\x7f", 6)), std::string("a\x07\n\r\x1b\x7f", 6));
  EXPECT_EQ(cp437::FromUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp437, FromUtf8ReplacesWhatCp437Lacks) {
  EXPECT_EQ(cp437::FromUtf8("a€b"), "a?b");     // no CP437 form
  EXPECT_EQ(cp437::FromUtf8("x\xC3"), "x?");     // truncated sequence
  EXPECT_EQ(cp437::FromUtf8("\xFF\x80z"), "??z");  // invalid bytes, one each
  EXPECT_EQ(cp437::FromUtf8("\xE2\x94z"), "??z");  // a broken sequence keeps what follows
  EXPECT_EQ(cp437::FromUtf8("😀"), "?");
}

TEST(Cp437, FromUnicodeTakesOnlyPrintables) {
  struct Case {
    char32_t cp;
    int byte;
  } cases[] = {
      {U'A', 'A'},   {U' ', ' '},   {U'~', '~'},   {U'é', 0x82},  {U'■', 0xFE}, {U'\u00A0', 0xFF},
      {U'\t', -1},   {U'\r', -1},   {0x1B, -1},    {0x7F, -1},    {U'☺', -1},   {U'↑', -1},
      {U'⌂', -1},    {U'€', -1},    {0x9B, -1},    {0x1F600, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437::FromUnicode(c.cp), c.byte) << uint32_t(c.cp);
}

TEST(Cp437, LiteralConvertsLikeFromUtf8) {
  EXPECT_EQ("┌──┐"_cp, "\xDA\xC4\xC4\xBF");
  EXPECT_EQ("■ ∙ ↑↓"_cp, "\xFE \xF9 \x18\x19");
  EXPECT_EQ("plain"_cp, "plain");
  EXPECT_EQ(""_cp, "");
  EXPECT_EQ("a€"_cp, "a?");
  EXPECT_EQ("╔═╗║╚╝"_cp, cp437::FromUtf8("╔═╗║╚╝"));
}

TEST(Cp437, FileNamesKeepAsciiControlsAndConvertHighBytes) {
  EXPECT_EQ(cp437::NameToUtf8(std::string("A\x01\x7F", 3)), std::string("A\x01\x7F", 3));
  EXPECT_EQ(cp437::NameToUtf8("M\x81LLER.TXT"), "MüLLER.TXT");
  EXPECT_EQ(cp437::NameFromUtf8("MüLLER.TXT"), "M\x81LLER.TXT");
  EXPECT_EQ(cp437::NameFromUtf8("a€"), "a?");
}

// Arguments keep what CP437 cannot hold, so the file they name is the one
// opened; messages show such characters as "?" (or as their glyph).
TEST(Cp437, ArgumentsKeepTheirBytesForOpening) {
  using namespace std::string_literals;
  struct Case {
    std::string arg, internal, shown;
  } cases[] = {
      {"plain/Path.txt", "plain/Path.txt", "plain/Path.txt"},
      {"MüLLER", "M\x81LLER", "M\x81LLER"},
      {"US€R", "US\0\xE2\0\x82\0\xACR"s, "US?R"},
      {"a☺b", "a\0\xE2\0\x98\0\xBA" "b"s, "a\x01" "b"},   // a glyph never becomes a control byte
      {"x\x01y", "x\x01y", "x\x01y"},                     // a control typed as such stays one
      {"bad\xFF", "bad\0\xFF"s, "bad?"},                  // a malformed byte
      {"€€", "\0\xE2\0\x82\0\xAC\0\xE2\0\x82\0\xAC"s, "??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const std::string internal = cp437::ArgFromUtf8(c.arg);
    EXPECT_EQ(internal, c.internal);
    EXPECT_EQ(cp437::NameToUtf8(internal), c.arg);
    EXPECT_EQ(cp437::ShownName(internal), c.shown);
    EXPECT_EQ(internal.find_first_of("*?"), std::string::npos);
  }
}

}  // namespace
}  // namespace tav
