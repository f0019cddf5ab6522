/*
 * Checks how typed bytes and curses codes become key values, and how characters and colours are
 * turned into what a terminal shows. A KeyDecoder takes input through Feed or FeedBytes, queues
 * finished keys and holds back an unfinished sequence until more input or Timeout settles it;
 * Drain then empties the queue. Tables of cases run through parameterised tests, and single tests
 * cover the waiting itself. The tests of Glyph, AnsiColor and LookOf need no decoder and compare
 * plain values.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace tav {
namespace {

using key::Ch;
using key::Ext;

std::vector<std::string> Drain(KeyDecoder& d) {
  std::vector<std::string> out;
  while (d.HasKey()) out.push_back(d.Next());
  return out;
}

// Bytes as a terminal sends them, then the escape delay running out.
std::vector<std::string> DecodeBytes(std::string_view bytes) {
  KeyDecoder d;
  d.FeedBytes(bytes);
  // Without this a lone Esc, or Alt-O, would stay pending and never reach the queue.
  d.Timeout();
  return Drain(d);
}

struct SeqCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> keys;
};

class ByteSequences : public testing::TestWithParam<SeqCase> {};

TEST_P(ByteSequences, DecodeToKeyValues) {
  const SeqCase& c = GetParam();
  EXPECT_EQ(DecodeBytes(c.bytes), c.keys) << c.what;
}

// Esc before a letter means Alt, and the value is the PC scan code, counted along a keyboard row:
// q is 16 and p, nine keys on, is 25; a starts at 30 and z at 44. Esc O also begins the SS3
// sequences, so it is Alt-O only once the delay runs out. In the broken UTF-8 case C3 needs a
// second byte and c is not one, so C3 is dropped and c kept; the stray 80 is dropped as well.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteSequences,
    testing::Values(
        SeqCase{"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
                {Ext(key::kUp), Ext(key::kDown), Ext(key::kRight), Ext(key::kLeft)}},
        SeqCase{"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD",
                {Ext(key::kUp), Ext(key::kDown), Ext(key::kRight), Ext(key::kLeft)}},
        SeqCase{"Home in every form", "\x1b[H\x1bOH\x1b[1~\x1b[7~", std::vector<std::string>(4, Ext(key::kHome))},
        SeqCase{"End in every form", "\x1b[F\x1bOF\x1b[4~\x1b[8~", std::vector<std::string>(4, Ext(key::kEnd))},
        SeqCase{"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                {Ext(key::kIns), Ext(key::kDel), Ext(key::kPgUp), Ext(key::kPgDn)}},
        SeqCase{"F1 forms", "\x1bOP\x1b[11~\x1b[[A", std::vector<std::string>(3, Ext(key::kF1))},
        SeqCase{"Shift-Tab", "\x1b[Z", {Ext(key::kShiftTab)}},
        SeqCase{"Ctrl-End forms", "\x1b[1;5F\x1b[4;5~\x1b[8^", std::vector<std::string>(3, Ext(key::kCtrlEnd))},
        SeqCase{"Enter, Ctrl-Enter, Tab", "\r\n\t", {Ch(13), Ch(10), Ch(9)}},
        SeqCase{"keypad Enter", "\x1bOM", {Ch(13)}},
        SeqCase{"Backspace as DEL and ^H", "\x7f\x08", {Ch(8), Ch(8)}},
        SeqCase{"Ctrl-P, Ctrl-R, Ctrl-S", "\x10\x12\x13", {Ch(16), Ch(18), Ch(19)}},
        SeqCase{"plain letters and digits", "aZ1|=", {Ch('a'), Ch('Z'), Ch('1'), Ch('|'), Ch('=')}},
        SeqCase{"lone Esc", "\x1b", {Ch(27)}},
        SeqCase{"Esc twice", "\x1b\x1b", {Ch(27), Ch(27)}},
        SeqCase{"Esc then a key sequence", "\x1b\x1b[6~", {Ch(27), Ext(key::kPgDn)}},
        SeqCase{"Alt letters by keyboard rows", "\x1bq\x1bP\x1b" "a\x1bL\x1bz\x1bm",
                {Ext(16), Ext(25), Ext(30), Ext(38), Ext(44), Ext(50)}},
        SeqCase{"Alt digits 1 and 8", "\x1b" "1\x1b" "8", {Ext(120), Ext(127)}},
        SeqCase{"Alt-O alone", "\x1bO", {Ext(24)}},
        SeqCase{"Alt with a sign means nothing", "\x1b!x", {Ch('x')}},
        SeqCase{"unknown CSI swallowed whole", "\x1b[1;2Ax", {Ch('x')}},
        SeqCase{"unknown SS3 swallowed", "\x1bOQy", {Ch('y')}},
        SeqCase{"NUL has no key", std::string("\0a", 2), {Ch('a')}},
        SeqCase{"UTF-8 letters CP437 holds", "\xc3\xa9\xc3\xbc\xc3\xb1", {Ch(0x82), Ch(0x81), Ch(0xa4)}},
        SeqCase{"UTF-8 without a CP437 form is ignored", "\xe2\x82\xac" "b", {Ch('b')}},
        SeqCase{"CP437 control glyphs typed are not keys", "\xe2\x98\xba", {}},
        SeqCase{"broken UTF-8 dropped", "\xc3" "c\x80", {Ch('c')}}));

struct CodeCase {
  const char* name;
  std::string key;
};

class CursesCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(CursesCodes, DecodeToKeyValues) {
  const CodeCase& c = GetParam();
  // Feed takes bytes and curses codes alike, and the codes begin at kFirstCursesCode, so a smaller
  // value would not test a curses key.
  int code = KeyDecoder::CursesCode(c.name);
  ASSERT_GE(code, KeyDecoder::kFirstCursesCode) << c.name;
  KeyDecoder d;
  d.Feed(code);
  EXPECT_EQ(Drain(d), std::vector<std::string>{c.key}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CursesCodes,
    testing::Values(CodeCase{"KEY_UP", Ext(key::kUp)}, CodeCase{"KEY_DOWN", Ext(key::kDown)},
                    CodeCase{"KEY_LEFT", Ext(key::kLeft)}, CodeCase{"KEY_RIGHT", Ext(key::kRight)},
                    CodeCase{"KEY_HOME", Ext(key::kHome)}, CodeCase{"KEY_FIND", Ext(key::kHome)},
                    CodeCase{"KEY_END", Ext(key::kEnd)}, CodeCase{"KEY_SELECT", Ext(key::kEnd)},
                    CodeCase{"KEY_PPAGE", Ext(key::kPgUp)}, CodeCase{"KEY_NPAGE", Ext(key::kPgDn)},
                    CodeCase{"KEY_IC", Ext(key::kIns)}, CodeCase{"KEY_DC", Ext(key::kDel)},
                    CodeCase{"KEY_F1", Ext(key::kF1)}, CodeCase{"KEY_BTAB", Ext(key::kShiftTab)},
                    CodeCase{"KEY_BACKSPACE", Ch(8)}, CodeCase{"KEY_ENTER", Ch(13)}));

TEST(KeyDecoder, SequenceWaitsForItsEnd) {
  KeyDecoder d;
  d.FeedBytes("\x1b[1");
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.Partial());
  EXPECT_FALSE(d.LoneEscPending());
  d.FeedBytes(";5F");
  EXPECT_EQ(Drain(d), std::vector<std::string>{Ext(key::kCtrlEnd)});
  EXPECT_FALSE(d.Partial());
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  d.Feed(27);
  EXPECT_FALSE(d.HasKey());
  EXPECT_TRUE(d.LoneEscPending());
  d.Timeout();
  EXPECT_EQ(Drain(d), std::vector<std::string>{Ch(27)});
}

TEST(KeyDecoder, SequenceCutOffByTimeoutIsDropped) {
  // A half sequence must not turn into typed text.
  EXPECT_EQ(DecodeBytes("\x1b[1;5"), std::vector<std::string>{});
}

TEST(KeyDecoder, CursesKeyEndsAPendingEsc) {
  KeyDecoder d;
  d.Feed(27);
  // A curses code cannot continue a byte sequence, so the waiting Esc is released at once, ahead
  // of the new key and without Timeout.
  d.Feed(KeyDecoder::CursesCode("KEY_NPAGE"));
  EXPECT_EQ(Drain(d), (std::vector<std::string>{Ch(27), Ext(key::kPgDn)}));
}

TEST(KeyDecoder, UnknownCursesCodesAreIgnored) {
  KeyDecoder d;
  d.Feed(KeyDecoder::kFirstCursesCode + 0x1ff);
  EXPECT_FALSE(d.HasKey());
}

// --- how the backend shows cells ---

TEST(TerminalGlyphs, ControlBytesShowAsTheirGlyphs) {
  struct {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {{0x00, U' '},    {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'},
               {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x18, U'\u2191'},
               {0x19, U'\u2193'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {0xB3, U'\u2502'},
               {0xC4, U'\u2500'}, {0xDB, U'\u2588'}, {0xFD, U'\u00B2'}, {0xF9, U'\u2219'},
               {'A', U'A'}};
  for (auto c : cases) EXPECT_EQ(term::Glyph(c.byte), c.glyph) << int(c.byte);
}

TEST(TerminalGlyphs, NoByteReachesTheTerminalAsAControl) {
  for (int b = 0; b < 256; ++b) {
    char32_t g = term::Glyph(uint8_t(b));
    // Leaves out 00 to 1F, DEL, and the control range 80 to 9F, which a terminal could act on
    // instead of showing.
    EXPECT_TRUE(g >= 0x20 && !(g >= 0x7f && g < 0xa0)) << b;
  }
}

TEST(TerminalColors, DosToAnsiSwapsRedAndBlue) {
  // DOS has blue in bit 0 and red in bit 2, ANSI the other way round, while green and the bright
  // bit stay: 1 becomes 4, 6 (binary 110) becomes 3 (011), and 9 becomes 12.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int d = 0; d < 16; ++d) EXPECT_EQ(term::AnsiColor(d), ansi[d]) << d;
}

TEST(TerminalColors, SixteenColoursUseBrightColours) {
  term::Look l = term::LookOf(14, 1, 16);  // yellow on blue
  EXPECT_EQ(l.fg, 11);
  EXPECT_EQ(l.bg, 4);
  EXPECT_FALSE(l.bold);
}

TEST(TerminalColors, EightColoursUseBoldForBright) {
  term::Look l = term::LookOf(9, 0, 8);  // light blue
  EXPECT_EQ(l.fg, 4);
  EXPECT_TRUE(l.bold);
  EXPECT_FALSE(term::LookOf(1, 0, 8).bold);
  // Eight-colour pairs hold no brightness: 9 is 1 plus the bright bit 8, which goes into bold, so
  // both use the same pair.
  EXPECT_EQ(term::LookOf(1, 0, 8).pair, term::LookOf(9, 0, 8).pair);
}

TEST(TerminalColors, PairsAreDistinctAndWhiteOnBlackIsPairZero) {
  for (int colors : {8, 16}) {
    // Curses keeps pair 0 for the terminal's white on black, so no other colours may be given it.
    EXPECT_EQ(term::LookOf(7, 0, colors).pair, 0);
    std::vector<int> seen(16 * 8, 0);
    int fgs = colors == 16 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < fgs; ++fg) {
        int p = term::LookOf(fg, bg, colors).pair;
        ASSERT_GE(p, 0);
        ASSERT_LT(p, fgs * 8);
        // There are as many pairs as combinations, 16 * 8 = 128 or 8 * 8 = 64, so with no pair
        // used twice every number is used exactly once. The range checks above also keep p inside
        // seen.
        EXPECT_EQ(seen[p]++, 0) << "pair " << p << " used twice";
      }
  }
}

TEST(TerminalColors, WithoutColoursDarkOnLightIsReversed) {
  // With no colours left, reverse video is what still sets dark on light apart, and bold what
  // marks bright.
  EXPECT_TRUE(term::LookOf(0, 7, 0).reverse);
  EXPECT_FALSE(term::LookOf(15, 0, 0).reverse);
  EXPECT_TRUE(term::LookOf(15, 0, 0).bold);
}

}  // namespace
}  // namespace tav
