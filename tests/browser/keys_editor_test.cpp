// The keys editor through its real key loop on rows 10-12 of the record
// screen: the opening look, toggles, jumps, wrap-around and the finish.
#include "browser/keys_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::ScreenFixture;

const std::string kEnter = "\r", kEsc = "\x1b", kCtrlEnter = "\n";
const std::string kLeft = key::Ext(key::kLeft), kRight = key::Ext(key::kRight);

void SetKeyLabel(App& app, int position, std::string_view text) {
  const int off = ConfigSettings::kKeyLabels + (position - 1) * 20;
  for (size_t i = 0; i < 20; ++i)
    app.cfg.bytes[size_t(off) + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

struct KeysFixture {
  explicit KeysFixture(int scheme = 2) : fx(scheme) {
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  // Runs the editor until the script runs dry (the editor still open).
  void RunOpen(const std::vector<std::string>& keys) {
    for (const auto& k : keys) fx.kb.Push(k);
    fx.kb.dryPollLimit = 1000;
    EXPECT_THROW(KeysEditor(app), ScriptExhausted);
  }
  void Run(const std::vector<std::string>& keys) {
    for (const auto& k : keys) fx.kb.Push(k);
    KeysEditor(app);
    EXPECT_EQ(fx.kb.Remaining(), 0u);
  }
  ScreenFixture fx;
  App& app = fx.app;
  Console& con = fx.con;
};

struct OpeningCase {
  int scheme;
  int headFg, headBg;  // "Key Desc:" on row 10
  int descFg, descBg;  // the description at (10, 59)
  int heldFg;          // a held key's character in the string (on barBg)
  int cursorFg, cursorBg;  // the cursor on a key that is not held
};

class KeysEditorOpening : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(KeysEditorOpening, DescriptionRowAndDimmedCursor) {
  const OpeningCase& c = GetParam();
  KeysFixture k(c.scheme);
  const ColorScheme& col = k.app.colors;
  SetKeyLabel(k.app, 1, std::string("Down\0junk", 9));  // blank from the zero byte on
  k.app.store.rec.SetKeys(0x2);                         // only key "2" held
  k.RunOpen({});

  EXPECT_EQ(k.con.Text(10, 49, 10), "Key Desc: ");
  EXPECT_EQ(k.con.Fg(10, 49), c.headFg);
  EXPECT_EQ(k.con.Bg(10, 49), c.headBg);
  EXPECT_EQ(k.con.Text(10, 59, 20), "Down" + std::string(16, ' '));
  EXPECT_EQ(k.con.Fg(10, 59), c.descFg);
  EXPECT_EQ(k.con.Bg(10, 59), c.descBg);
  // A key that is not held still shows its own character under the cursor,
  // dimmed; the rest of the string is on the highlight bar.
  EXPECT_EQ(k.con.Text(11, 47, 2), "12");
  // Mono keeps the string readable: black on the bar, never white on white.
  EXPECT_EQ(k.con.Fg(11, 47), c.cursorFg);
  EXPECT_EQ(k.con.Bg(11, 47), c.cursorBg);
  EXPECT_EQ(k.con.Fg(11, 48), c.heldFg);
  EXPECT_EQ(k.con.Bg(11, 48), col.barBg);
  EXPECT_NE(k.con.Fg(11, 48), k.con.Bg(11, 48));
  EXPECT_EQ(k.con.Bg(11, 78), col.barBg);
  EXPECT_EQ(k.fx.Utf8(12, 47, 2), "┴─");
  EXPECT_EQ(k.con.Fg(12, 47), col.textFg);
}

INSTANTIATE_TEST_SUITE_P(Schemes, KeysEditorOpening,
                         ::testing::Values(OpeningCase{0, 7, 0, 15, 0, 0, 7, 0},
                                           OpeningCase{2, 15, 2, 0, 2, 15, 7, 4}));

TEST(KeysEditor, LeavingACellShowsWhatTheStringHolds) {
  KeysFixture k;
  k.app.store.rec.SetKeys(0x2);
  SetKeyLabel(k.app, 2, "Second");
  k.RunOpen({kRight, kRight});
  // Key "1" is not held: "∙" once the cursor has gone; key "2" is held.
  EXPECT_EQ(k.fx.Utf8(11, 47, 3), "∙23");
  EXPECT_EQ(k.con.Fg(11, 47), k.app.colors.brightWhite);
  EXPECT_EQ(k.con.Fg(11, 49), k.app.colors.dimFg);  // the cursor on key "3"
  EXPECT_EQ(k.fx.Utf8(12, 47, 3), "──┴");
  EXPECT_EQ(k.con.Text(10, 59, 20), std::string(20, ' '));  // key "3" has no label
}

TEST(KeysEditor, MonoCursorStandsOutAndLeftCellsStayReadable) {
  KeysFixture k(0);
  k.app.store.rec.SetKeys(0x3);  // keys "1" and "2" held
  k.RunOpen({kRight});
  // The cursor on held key "2" is bright on black; key "1", left behind,
  // is black on the bar like the rest of the string.
  EXPECT_EQ(k.con.Fg(11, 48), k.app.colors.brightWhite);
  EXPECT_EQ(k.con.Bg(11, 48), 0);
  EXPECT_EQ(k.con.Fg(11, 47), 0);
  EXPECT_EQ(k.con.Bg(11, 47), k.app.colors.barBg);
}

struct ToggleCase {
  const char* name;
  uint32_t before;
  std::vector<std::string> keys;
  uint32_t after;
  bool modified;
  int finalCol;  // where the cursor was: "─" is back there
};

class KeysEditorToggles : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(KeysEditorToggles, KeysAndModified) {
  const ToggleCase& c = GetParam();
  KeysFixture k;
  k.app.store.rec.SetKeys(c.before);
  k.Run(c.keys);
  EXPECT_EQ(k.app.store.rec.Keys(), c.after);
  EXPECT_EQ(k.app.store.recordModified, c.modified);
  // The finish: summary and key string in the value colours, frame mended.
  EXPECT_EQ(k.con.Text(10, 49, 30), "None" + std::string(26, ' '));
  EXPECT_EQ(k.con.Text(11, 47, 32), KeysToText(c.after));
  EXPECT_EQ(k.con.Fg(11, 47), k.app.colors.yellow);
  EXPECT_EQ(k.con.Bg(11, 47), 0);
  EXPECT_EQ(k.fx.Utf8(12, c.finalCol, 1), "─");
  EXPECT_EQ(k.con.Fg(12, c.finalCol), k.app.colors.textFg);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysEditorToggles,
    ::testing::Values(
        ToggleCase{"EnterTogglesUnderCursor", 0, {kEnter, kEsc}, 0x1, true, 47},
        ToggleCase{"SpaceSwitchesOff", 0x1, {" ", kEsc}, 0, true, 47},
        ToggleCase{"SmallLetterJumps", 0, {"a", kEsc}, 1u << 8, true, 55},
        ToggleCase{"CapitalJumps", 0, {"A", kEsc}, 1u << 8, true, 55},
        ToggleCase{"DigitJumps", 0, {"8", kEsc}, 1u << 7, true, 54},
        ToggleCase{"LastKeyX", 0, {"x", kCtrlEnter}, 1u << 31, true, 78},
        ToggleCase{"NoSuchKeys", 0x5, {"y", "Z", "9", "0", kEsc}, 0x5, false, 47},
        ToggleCase{"TwiceIsNoChange", 0x5, {"c", "C", kEnter, kEnter, kEsc}, 0x5, false, 57},
        ToggleCase{"RightFromXWrapsToOne", 0, {"X", kRight, kEnter, kEsc}, 0x80000001u, true, 47},
        ToggleCase{"LeftFromOneWrapsToX", 0, {kLeft, kEnter, kEsc}, 1u << 31, true, 78},
        ToggleCase{
            "OtherKeysIgnored", 0, {key::Ext(key::kUp), "!", kRight, kEnter, kEsc}, 0x2, true, 48}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeysEditor, StaleKeyStringNeverOverwritesKeys) {
  KeysFixture k;
  k.app.store.rec.SetKeys(0x30);  // set after the paint: keysText is stale
  k.Run({kEsc});
  EXPECT_EQ(k.app.store.rec.Keys(), 0x30u);
  EXPECT_FALSE(k.app.store.recordModified);
}

TEST(KeysEditor, RecordKeyKOpensIt) {
  KeysFixture k;
  k.fx.kb.Push("b");
  k.fx.kb.Push(kEsc);
  HandleCommandKey(k.app, "k");
  EXPECT_EQ(k.app.store.rec.Keys(), 1u << 9);
  EXPECT_TRUE(k.app.store.recordModified);
}

}  // namespace
}  // namespace tav
