// The flags editor through its real key loop over the pane of rows 18-23:
// the inverted cells, the Rip/HotKy rule, wrap-around, the finish and the
// cell colours of each scheme.
#include "browser/flags_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;

// Enter and Ctrl-Enter reach the editor as different characters, "\r" and "\n": the first flips
// the cell under the cursor, the second ends the editor as Esc does.
const std::string kEnter = "\r", kEsc = "\x1b", kCtrlEnter = "\n";
const std::string kUp = key::Ext(key::kUp), kDown = key::Ext(key::kDown),
                  kLeft = key::Ext(key::kLeft), kRight = key::Ext(key::kRight);

// The record is filled first, then its texts, then the screen is painted from both. The editor
// therefore starts on a pane already showing the bits, and a test may read a cell before running
// it.
struct FlagsFixture {
  explicit FlagsFixture(int scheme = 2, uint8_t bits = 0, uint16_t bits2 = 0) : fx(scheme) {
    UserRecord& rec = app.store.rec;
    rec.SetBits(bits);
    rec.SetBits2(bits2);
    // As a record read would: the texts follow the bits.
    app.store.bitsText = FlagsToText(bits, "Y", "N");
    // Only the low byte of Bits2 has a text, so the high byte is masked off here.
    app.store.bits2Text = FlagsToText(bits2 & 0xFF, "Y", "N");
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  // Queue every key before the editor is called, since the call returns only at a finishing key.
  void Push(const std::vector<std::string>& keys) {
    for (const auto& k : keys) fx.kb.Push(k);
  }
  // Must stay above app and con: members are initialised in declaration order, and both references
  // bind into fx.
  ScreenFixture fx;
  App& app = fx.app;
  Console& con = fx.con;
};

struct FlipCase {
  const char* name;
  uint8_t bits;
  uint16_t bits2;
  // Ends with Esc or Ctrl-Enter and has nothing after it, as the test expects an empty queue.
  std::vector<std::string> keys;
  uint8_t bitsAfter;
  uint16_t bits2After;
  // Tells whether the record ends up changed, not whether a key was pressed: two flips of one cell
  // give false.
  bool modified;
};

class FlagsEditorFlips : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlagsEditorFlips, BitsAndModified) {
  const FlipCase& c = GetParam();
  FlagsFixture f(2, c.bits, c.bits2);
  f.Push(c.keys);
  FlagsEditor(f.app);
  EXPECT_EQ(f.fx.kb.Remaining(), 0u);
  EXPECT_EQ(f.app.store.rec.Bits(), c.bitsAfter);
  EXPECT_EQ(f.app.store.rec.Bits2(), c.bits2After);
  EXPECT_EQ(f.app.store.recordModified, c.modified);
  EXPECT_EQ(f.app.store.bitsText, FlagsToText(c.bitsAfter, "Y", "N"));
}

const std::vector<std::string> kToHotKy = {kDown, kDown, kDown, kDown};

// The cursor starts on BadLg, top left, in a grid of two columns and six rows that wraps both
// ways. In "UsdCr", Left wraps to the right column and Up from row 18 to 23, where Enter sets 0x40
// of Bits2. Four Downs reach HotKy, bit 0x01 of Bits; while Rip, 0x80, is set, HotKy can be turned
// on but not off. The three presses of "RipKeepsHotKyOn" are an odd number, so real flips would
// end at 0x80 instead of 0x81.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagsEditorFlips,
    ::testing::Values(
        FlipCase{"BadLgUnderTheCursor", 0, 0, {kEnter, kEsc}, 0, 0x01, true},
        FlipCase{"ChatAIsInverted", 0, 0, {kDown, " ", kEsc}, 0x02, 0, true},
        FlipCase{"ListdIsInverted", 0x10, 0, {kRight, kEnter, kEsc}, 0, 0, true},
        FlipCase{"CorEdIsInverted", 0, 0, {kDown, kLeft, kEnter, kEsc}, 0, 0x08, true},
        FlipCase{"TwiceIsNoChange", 0x21, 0x80, {kEnter, kEnter, kEsc}, 0x21, 0x80, false},
        FlipCase{"CtrlEnterFinishes", 0, 0, {kEnter, kCtrlEnter}, 0, 0x01, true},
        FlipCase{"UpFromTopWrapsToIBMch", 0, 0, {kUp, kEnter, kEsc}, 0, 0x02, true},
        FlipCase{"DownFromBottomWrapsToTop", 0, 0, {kUp, kDown, kEnter, kEsc}, 0, 0x01, true},
        FlipCase{"RightFromRightColumnWraps", 0, 0, {kRight, kRight, kEnter, kEsc}, 0, 0x01, true},
        FlipCase{"UsdCr", 0, 0, {kLeft, kUp, kEnter, kEsc}, 0, 0x40, true},
        FlipCase{"HighByteOfBits2Kept", 0, 0xAB00, {kEnter, kEsc}, 0, 0xAB01, true},
        FlipCase{"BitsOutsideThePaneKept",
                 0x40,
                 0x24,
                 {kLeft, kUp, kUp, kEnter, kEsc},
                 0x60,
                 0x24,
                 true},
        FlipCase{
            "HotKyOffWithoutRip", 0x01, 0, {kDown, kDown, kDown, kDown, kEnter, kEsc}, 0, 0, true},
        FlipCase{"RipTurnsHotKyOn",
                 0x80,
                 0,
                 {kDown, kDown, kDown, kDown, kEnter, kEnter, kEsc},
                 0x81,
                 0,
                 true},
        FlipCase{"RipKeepsHotKyOn",
                 0x81,
                 0,
                 {kDown, kDown, kDown, kDown, kEnter, " ", kEnter, kEsc},
                 0x81,
                 0,
                 false},
        FlipCase{"OtherKeysIgnored", 0, 0, {"x", key::Ext(key::kHome), "Y", kEsc}, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlagsEditor, InvertedCellShowsTheOppositeOfItsBit) {
  FlagsFixture f(2, 0x00, 0);
  // The cell starts at column 60 and its value stands eight columns in, at 68.
  EXPECT_EQ(f.con.Text(19, 68, 1), "Y");  // ChatA with Bits 0x02 clear
  f.Push({kDown, kEnter, kEsc});
  FlagsEditor(f.app);
  EXPECT_EQ(f.app.store.rec.Bits(), 0x02);
  EXPECT_EQ(f.con.Text(19, 60, 10), " ChatA: N ");
  EXPECT_EQ(f.con.Fg(19, 61), f.app.colors.paneFg);  // repainted as an ordinary cell
  EXPECT_EQ(f.con.Bg(19, 61), f.app.colors.screenBg);
}

struct ColourCase {
  int scheme;
  int cursorLabelFg, cursorBg, cursorValueFg, cursorValueBg;
  int otherValueFg, otherValueBg;
};

class FlagsEditorColours : public ::testing::TestWithParam<ColourCase> {};

// No finishing key is queued, so the editor is still open when the keyboard gives up with
// ScriptExhausted, and the cursor's colours can be read before closing repaints the cell.
TEST_P(FlagsEditorColours, CursorAndOrdinaryCells) {
  const ColourCase& c = GetParam();
  // Both cells show "Y" for opposite reasons: BadLg because its bit 0x01 is set, Listd because it
  // is inverted and its bit is clear.
  FlagsFixture f(c.scheme, 0, 0x01);
  f.Push({kRight});  // the cursor on "Listd:"
  f.fx.kb.dryPollLimit = 1000;
  EXPECT_THROW(FlagsEditor(f.app), ScriptExhausted);
  const ColorScheme& col = f.app.colors;
  EXPECT_EQ(f.con.Text(18, 70, 10), " Listd: Y ");
  EXPECT_EQ(f.con.Fg(18, 71), c.cursorLabelFg);
  EXPECT_EQ(f.con.Bg(18, 70), c.cursorBg);
  EXPECT_EQ(f.con.Bg(18, 79), c.cursorBg);
  EXPECT_EQ(f.con.Fg(18, 78), c.cursorValueFg);
  EXPECT_EQ(f.con.Bg(18, 78), c.cursorValueBg);
  // The cell the cursor left.
  EXPECT_EQ(f.con.Text(18, 60, 10), " BadLg: Y ");
  EXPECT_EQ(f.con.Fg(18, 61), col.paneFg);
  EXPECT_EQ(f.con.Bg(18, 61), col.screenBg);
  EXPECT_EQ(f.con.Fg(18, 68), c.otherValueFg);
  EXPECT_EQ(f.con.Bg(18, 68), c.otherValueBg);
}

// Schemes 1 and 2 share the cursor's colours and differ in the ordinary value: 15 on 1 against 14
// on 0.
INSTANTIATE_TEST_SUITE_P(Schemes, FlagsEditorColours,
                         ::testing::Values(ColourCase{0, 0, 7, 0, 7, 15, 0},
                                           ColourCase{1, 11, 4, 15, 4, 15, 1},
                                           ColourCase{2, 11, 4, 15, 4, 14, 0}));

// The changed bit proves that "f" led to the editor, which took both queued keys before
// HandleCommandKey returned.
TEST(FlagsEditor, RecordKeyFOpensIt) {
  FlagsFixture f;
  f.Push({kEnter, kEsc});
  HandleCommandKey(f.app, "f");
  EXPECT_EQ(f.app.store.rec.Bits2(), 0x01);
  EXPECT_TRUE(f.app.store.recordModified);
}

}  // namespace
}  // namespace tav
