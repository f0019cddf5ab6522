// The field line editor: modes, insert/overwrite, editing keys, templates,
// exit keys and the position hand-back of description lines.
#include <string>
#include <vector>

#include "support/doubles.h"
#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/edit_field.h"
#include "support/screen_fixture.h"

namespace tav {
namespace {

using test::ScreenFixture;
using test::ScreenTest;

const std::string kEnter = "\r", kEsc = "\x1b";
// Play pushes each of these whole: an extended key starts with a NUL byte, and that byte keeps it
// from being typed out as plain text.
const std::string kHome = key::Ext(key::kHome), kEnd = key::Ext(key::kEnd),
                  kLeft = key::Ext(key::kLeft), kRight = key::Ext(key::kRight),
                  kIns = key::Ext(key::kIns), kDel = key::Ext(key::kDel),
                  kCtrlEnd = key::Ext(key::kCtrlEnd), kUp = key::Ext(key::kUp),
                  kDown = key::Ext(key::kDown), kShiftTab = key::Ext(key::kShiftTab),
                  kBs = "\b", kTab = "\t", kCtrlEnter = "\n";

// Pads with NUL bytes, the form in which modes 'A' and 'U' hand their text back. Nul("Bob", 5) is
// the three letters and two NULs; a string longer than the width would be cut.
std::string Nul(std::string s, size_t width) {
  s.resize(width, '\0');
  return s;
}

// One call of the editor. The text goes in by reference and must come back equal to result, which
// is also the expected return value.
struct Case {
  const char* name;
  char mode;
  std::string text;
  int width;
  std::vector<std::string> keys;  // one key value each; a longer plain text is typed
  std::string result;
  std::string exitKey;
};

// Queues the keys before the editor runs, so a row has to end in a key that makes the editor
// return. A string of several characters without a leading NUL is split into single keystrokes;
// anything else goes in as one key value.
void Play(ScriptedKeyboard& kb, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (k.size() > 1 && k[0] != '\0') kb.Type(k);
    else kb.Push(k);
  }
}

TEST(EditField, EditingTable) {
  const Case cases[] = {
      {"A converts on entry, pads on exit", 'A', Nul("Bob  ", 10) + "junk", 10, {kEnd, " X", kEnter},
       Nul("Bob X", 10), kEnter},
      {"overwrite from position 1", 'A', "Bob", 10, {"Rt", kEnter}, Nul("Rtb", 10), kEnter},
      {"insert before the cursor", 'A', "Bob", 10, {kIns, "Xy", kEnter}, Nul("XyBob", 10), kEnter},
      {"Ins twice is overwrite again", 'a', "abc", 5, {kIns, kIns, "Z", kEnter}, "Zbc", kEnter},
      {"insert pushes the last character out", 'a', "abcde", 5, {kIns, "Z", kEnter}, "Zabcd",
       kEnter},
      {"overwrite at width + 1 changes nothing", 'a', "abcde", 5, {kEnd, "Z", kEnter}, "abcde",
       kEnter},
      {"append after the end", 'a', "ab", 5, {kEnd, "cd", kEnter}, "abcd", kEnter},
      {"Backspace at position 1 does nothing", 'a', "abc", 5, {kBs, kEnter}, "abc", kEnter},
      {"Backspace at the end drops the last", 'a', "abc", 5, {kEnd, kBs, kEnter}, "ab", kEnter},
      {"Backspace in the middle", 'a', "abc", 5, {kRight, kRight, kBs, "X", kEnter}, "aX", kEnter},
      {"Del at the cursor", 'a', "abc", 5, {kRight, kDel, kEnter}, "ac", kEnter},
      {"Del past the end does nothing", 'a', "abc", 5, {kEnd, kDel, kEnter}, "abc", kEnter},
      {"Ctrl-End deletes to the end", 'a', "abcdef", 8, {kRight, kRight, kCtrlEnd, kEnter}, "ab",
       kEnter},
      {"Right stops after the text", 'a', "ab", 5, {kRight, kRight, kRight, kRight, "c", kEnter},
       "abc", kEnter},
      {"Left stops at 1, Home returns to 1", 'a', "abc", 5,
       {kLeft, "X", kEnd, kLeft, kLeft, kHome, "Y", kEnter}, "Ybc", kEnter},
      {"N accepts digits only", 'N', "", 5, {"1a2b3-", kEnter}, "123", kEnter},
      {"U upper-cases what is typed", 'U', "", 5, {"abc", kEnter}, Nul("ABC", 5), kEnter},
      {"U leaves the entry text as it was", 'U', "abc", 5, {kEnter}, Nul("abc", 5), kEnter},
      {"Esc keeps the entry value of A", 'A', Nul("Bob  ", 12) + "x", 12, {"Tim", kEsc},
       Nul("Bob", 12), kEsc},
      {"Esc keeps a, trailing blanks removed", 'a', "  x  ", 8, {"Q", kEsc}, "  x", kEsc},
      {"trailing blanks removed on exit", 'a', "ab", 8, {kEnd, "  ", kEnter}, "ab", kEnter},
      {"unknown mode takes no characters", 'Z', "ab", 5, {"c", kDel, kEnter}, "b", kEnter},
      {"Tab, Down and Up are ignored outside E", 'a', "ab", 5,
       {kTab, kCtrlEnter, kDown, kUp, kShiftTab, key::Ext(key::kF1), kEnter}, "ab", kEnter},
      {"D digits only", 'D', "", 6, {"12x34", kEnter}, "1234", kEnter},
      {"a full field takes no more", 'N', "12", 3, {kEnd, "345", kEnter}, "123", kEnter},
      // A paste is typed as text; its control characters do nothing.
      {"a paste is typed at the cursor", 'a', "Bob", 10, {kEnd, key::Paste(" Smith"), kEnter},
       "Bob Smith", kEnter},
      {"Enter, Esc, Tab and Backspace in a paste are dropped", 'a', "ab", 10,
       {kEnd, key::Paste("c\r\x1b\t\n\b\x7f" "d"), kEnter}, "abcd", kEnter},
      {"a paste never ends the editor", 'a', "x", 5, {kEnd, key::Paste("\r"), "y", kEnter}, "xy",
       kEnter},
      {"what the field cannot hold is dropped", 'N', "", 4, {key::Paste("12a3456"), kEnter}, "1234",
       kEnter},
      {"a pasted text is upper-cased in U", 'U', "", 6, {key::Paste("anna"), kEnter},
       Nul("ANNA", 6), kEnter},
      {"a paste overwrites as typing does", 'a', "abcdef", 8, {kRight, key::Paste("XY"), kEnter},
       "aXYdef", kEnter},
      {"a paste replaces a value too wide for the cell", 'N', "123456", 3, {key::Paste("78"), kEnter},
       "78", kEnter},
  };
  for (const Case& k : cases) {
    ScreenFixture fx(1);
    Play(fx.kb, k.keys);
    std::string text = k.text, exitKey = "?";
    int width = k.width;
    const std::string result = EditField(fx.app, text, 5, 10, k.mode, width, ' ', exitKey);
    EXPECT_EQ(result, k.result) << k.name;
    EXPECT_EQ(text, k.result) << k.name;
    EXPECT_EQ(exitKey, k.exitKey) << k.name;
    EXPECT_EQ(width, k.width) << k.name;
    EXPECT_EQ(fx.kb.Remaining(), 0u) << k.name;
    EXPECT_FALSE(fx.con.CursorVisible()) << k.name;
  }
}

TEST(EditField, DescriptionLineExitsAndPosition) {
  struct ECase {
    const char* name;
    std::string text;
    int posIn;
    std::vector<std::string> keys;
    std::string result, exitKey;
    int posOut;
  };
  const std::string line = "Likes long walks";
  const ECase cases[] = {
      {"Tab is down", line, 4, {kTab}, line, "D", 4},
      {"Down is down", line, 4, {kRight, kDown}, line, "D", 5},
      {"Shift-Tab is up", line, 7, {kShiftTab}, line, "U", 7},
      {"Up is up", line, 7, {kUp}, line, "U", 7},
      {"Ctrl-Enter", line, 1, {kCtrlEnter}, line, "\n", 1},
      {"typing advances the position", "", 1, {"Hi", kEnter}, "Hi", kEnter, 3},
      {"End goes past the last non-blank", line, 1, {kEnd, "!", kEnter}, line + "!", kEnter,
       int(line.size()) + 2},
      {"the line is 55 wide whatever the text", "ab", 54, {"xyz", kEnter},
       "ab" + std::string(51, ' ') + "xy", kEnter, 56},
      {"insert pushes the blank padding", "ab", 1, {kIns, "Z", kEsc}, "ab", kEsc, 2},
      {"Esc hands back the position too", line, 3, {kRight, "Q", kEsc}, line, kEsc, 5},
      {"a paste with Tab and line ends stays on the line", "", 1, {key::Paste("a\tb\r\nc"), kEnter},
       "abc", kEnter, 4},
      {"a paste past the end of the line is dropped", "", 50, {key::Paste("0123456789"), kEnter},
       std::string(49, ' ') + "012345", kEnter, 56},
  };
  for (const ECase& k : cases) {
    ScreenFixture fx(2);
    Play(fx.kb, k.keys);
    std::string text = k.text, exitKey;
    int width = k.posIn;
    EditField(fx.app, text, 18, 3, 'E', width, ' ', exitKey);
    EXPECT_EQ(text, k.result) << k.name;
    EXPECT_EQ(exitKey, k.exitKey) << k.name;
    EXPECT_EQ(width, k.posOut) << k.name;
  }
}

TEST_F(ScreenTest, TemplatesShowDigitsThroughDateAndTime) {
  struct TCase {
    char mode;
    int dateFormat;
    std::string digits;
    std::vector<std::string> keys;
    std::string shown;
    int cursorCol;  // field at column 10
  };
  // The cursor column skips the separators. Four digits and End give digit position 5, which lies
  // after two digits, a slash, two digits and another slash: column 10 + 6 = 16. With all six
  // digits End goes just past the template, to column 18. The time rows show the same layout
  // whatever the date format.
  const TCase cases[] = {
      {'D', 2, "9712", {kEnd}, "97/12/dd", 16},  // cursor on the first d
      {'D', 1, "1225", {}, "12/25/yy", 10},
      {'D', 0, "", {}, "dd/mm/yy", 10},
      {'D', 0, "311299", {kEnd}, "31/12/99", 18},
      {'T', 0, "1230", {kRight, kRight}, "12:30:ss", 13},
      {'T', 2, "12", {kRight, kRight, kRight, kRight}, "12:mm:ss", 13},  // Right stops at 3
  };
  for (const TCase& k : cases) {
    app.cfg.dateFormat = k.dateFormat;
    Play(kb, k.keys);
    kb.Push(kEnter);
    std::string text = k.digits, exitKey;
    // Six digits are edited although the template covers eight columns.
    int width = 6;
    EditField(app, text, 9, 10, k.mode, width, ' ', exitKey);
    EXPECT_EQ(con.Text(9, 10, 8), k.shown) << k.shown;
    EXPECT_EQ(con.Row(), 9);
    EXPECT_EQ(con.Col(), k.cursorCol) << k.shown;
    // The separators and placeholder letters exist on the screen only and must not reach the text.
    EXPECT_EQ(text, k.digits);
  }
}

TEST_F(ScreenTest, ShowsTheFillAndTheCursorShape) {
  fx.SetScheme(1);
  con.SetColors(15, 4);
  kb.Push(kIns);
  kb.Push("x");
  kb.Push(kEnter);
  std::string text = "ab", exitKey;
  int width = 6;
  // Code page 437 shows 0xF8 as the degree sign, which makes the unused cells visible.
  EditField(app, text, 4, 3, 'a', width, char(0xF8), exitKey);
  EXPECT_EQ(fx.Utf8(4, 3, 6), "xab°°°");
  EXPECT_EQ(con.Fg(4, 3), 15);
  // Column 8 is the last of the six cells, so the fill carries the field's background as well.
  EXPECT_EQ(con.Bg(4, 8), 4);
  EXPECT_EQ(con.Col(), 4);
  EXPECT_EQ(con.CursorStart(), 7);  // insert mode showed the block cursor
  EXPECT_EQ(con.CursorStop(), 15);

  // Insert mode does not carry over to the next call.
  kb.Push(kEnter);
  EditField(app, text, 4, 3, 'a', width, ' ', exitKey);
  EXPECT_EQ(con.CursorStart(), 14);
}

// In scheme 0 the editor replaces the caller's colours, so 15 on 1 turns into 0 on 7. The colour
// scheme test above keeps what the caller set.
TEST_F(ScreenTest, MonoEditsBlackOnTheBar) {
  fx.SetScheme(0);
  con.SetColors(15, 1);
  kb.Push(kEnter);
  std::string text = "Bob", exitKey;
  int width = 5;
  EditField(app, text, 4, 3, 'A', width, ' ', exitKey);
  EXPECT_EQ(con.Fg(4, 3), 0);
  EXPECT_EQ(con.Bg(4, 3), 7);
}

}  // namespace
}  // namespace tav
