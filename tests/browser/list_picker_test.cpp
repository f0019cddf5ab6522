// The pop-up list, the field pickers built on it and the Sex selector, driven
// through their real key loops on the in-memory console.
#include "support/doubles.h"
#include "browser/list_picker.h"

#include "browser/command_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;
using test::ScreenTest;

const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

void PaintScreen(App& app) {
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
}

// Pushes each element as one key value.
void Keys(ScriptedKeyboard& kb, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) kb.Push(k);
}

// "Lbl 00" .. : hot key '#' never equals the first letter, so each row reads
// " # Lbl nn   ".
std::vector<PickerItem> Numbered(int n) {
  std::vector<PickerItem> items;
  for (int i = 0; i < n; ++i) {
    std::string label = "Lbl " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    items.push_back({label, '#', int16_t(100 + i)});
  }
  return items;
}

// The screen row carrying the bar (brightWhite on barBg at column 25), 0 if none.
int BarRow(const App& app) {
  for (int r = 6; r <= 17; ++r)
    if (app.con.Bg(r, 25) == app.colors.barBg) return r;
  return 0;
}

// Number of the entry shown on a row of the open pop-up.
int EntryOnRow(const App& app, int row) { return std::stoi(app.con.Text(row, 32, 2)); }

struct ScrollCase {
  const char* name;
  int opening;
  std::vector<std::string> keys;
  int firstShown;  // entry in the window's first row afterwards
  int selected;
};

class PickerScroll : public ::testing::TestWithParam<ScrollCase> {};

// 30 entries, 12 rows: the window and bar after a key sequence, read while
// the pop-up is still open (the script runs dry inside its loop).
TEST_P(PickerScroll, WindowAndBar) {
  const ScrollCase& c = GetParam();
  ScreenFixture fx;
  PaintScreen(fx.app);
  Keys(fx.kb, c.keys);
  const auto items = Numbered(30);
  int selected = c.opening;
  EXPECT_THROW(ListPicker(fx.app, items, 29, selected, 29, c.opening), ScriptExhausted);
  EXPECT_EQ(EntryOnRow(fx.app, 6), c.firstShown);
  EXPECT_EQ(EntryOnRow(fx.app, 17), c.firstShown + 11);
  EXPECT_EQ(BarRow(fx.app) - 6 + c.firstShown, c.selected);
  // Long lists show the arrows on the border.
  EXPECT_EQ(fx.con.Text(6, 37, 1), std::string(1, char(24)));
  EXPECT_EQ(fx.con.Text(17, 37, 1), std::string(1, char(25)));
  EXPECT_EQ(fx.con.Fg(6, 37), fx.app.colors.lightCyan);
}

const std::string kUp = key::Ext(key::kUp), kDown = key::Ext(key::kDown),
                  kPgUp = key::Ext(key::kPgUp), kPgDn = key::Ext(key::kPgDn),
                  kHome = key::Ext(key::kHome), kEnd = key::Ext(key::kEnd);
std::vector<std::string> Times(int n, const std::string& k) { return std::vector<std::string>(n, k); }
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    ListPicker, PickerScroll,
    ::testing::Values(
        ScrollCase{"OpensAtTop", 5, {}, 0, 5},
        ScrollCase{"OpensOnLastPage", 20, {}, 18, 20},
        ScrollCase{"OpensStepsBackByWindow", 12, {}, 7, 12},
        ScrollCase{"UpWrapsToLast", 0, {kUp}, 18, 29},
        ScrollCase{"DownWrapsToFirst", 29, {kDown}, 0, 0},
        ScrollCase{"DownScrollsOneRow", 0, Times(12, kDown), 1, 12},
        ScrollCase{"UpScrollsOneRow", 20, Times(3, kUp), 17, 17},
        ScrollCase{"EndThenHome", 3, {kEnd, kHome}, 0, 0},
        ScrollCase{"PgDnFromFirstPage", 0, {kPgDn}, 12, 12},
        ScrollCase{"PgDnNearEndGoesToLast", 0, Then(Times(18, kDown), {kPgDn}), 18, 29},
        ScrollCase{"PgUpByWholeWindow", 0, Then(Times(26, kDown), {kPgUp}), 3, 14},
        ScrollCase{"PgUpNearStartGoesToFirst", 0, Then(Times(22, kDown), {kPgUp}), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, ShortListHasNoArrowsAndIgnoresPaging) {
  PaintScreen(app);
  const auto items = Numbered(4);
  Keys(kb, {kPgDn, kPgUp, kEnter});
  int selected = 2;
  EXPECT_EQ(ListPicker(app, items, 3, selected, 3, 2), 102);
  EXPECT_EQ(selected, 2);
  Keys(kb, {kPgDn});
  EXPECT_THROW(ListPicker(app, items, 3, selected, 3, 2), ScriptExhausted);
  EXPECT_EQ(fx.Utf8(6, 37, 1), "│");
  EXPECT_EQ(fx.Utf8(9, 37, 1), "│");
  EXPECT_EQ(BarRow(app), 8);
}

TEST_F(ScreenTest, HotKeysEscAndEnter) {
  PaintScreen(app);
  const std::vector<PickerItem> items = {
      {"Alpha", 'A', 1}, {"Beta", 'B', 2}, {"Bravo", 'B', 3}, {"Gamma", 'G', 4}};
  struct Case {
    std::vector<std::string> keys;
    int code, selected;
  } cases[] = {
      {{"b"}, 2, 1},                  // shared hot key: the lower index, lower case accepted
      {{"G"}, 4, 3},                  // closes at once
      {{"z", "9", kEnter}, 1, 0},     // unmatched keys are ignored
      {{kDown, kDown, kEsc}, 1, 0},   // Esc returns to the entry index
      {{kDown, kDown, kEnter}, 3, 2},
  };
  for (const Case& c : cases) {
    Keys(kb, c.keys);
    int selected = 0;
    EXPECT_EQ(ListPicker(app, items, 3, selected, 3, 0), c.code);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(kb.Remaining(), 0u);
  }
}

// Entry rows: the hot key stands in the label when it is its first letter,
// otherwise in front of it; the bar follows the highlighted-item rule.
TEST(ListPickerLook, FrameRowsAndShadows) {
  for (int scheme : {0, 1, 2}) {
    SCOPED_TRACE(scheme);
    ScreenFixture fx(scheme);
    PaintScreen(fx.app);
    const std::vector<PickerItem> items = {{"Expert", 'E', 2}, {"Xmodem", 'x', 3}, {"Third", '3', 4}};
    int selected = 1;
    EXPECT_THROW(ListPicker(fx.app, items, 2, selected, 2, 1), ScriptExhausted);
    const ColorScheme& c = fx.app.colors;
    EXPECT_EQ(fx.Utf8(5, 24, 14), "┌────────────┐");
    EXPECT_EQ(fx.Utf8(6, 24, 14), "│ Expert     │");
    EXPECT_EQ(fx.Utf8(7, 24, 14), "│ x Xmodem   │");
    EXPECT_EQ(fx.Utf8(8, 24, 14), "│ 3 Third    │");
    EXPECT_EQ(fx.Utf8(9, 24, 14), "└────────────┘");
    EXPECT_EQ(fx.con.Fg(5, 24), c.boxFg);
    EXPECT_EQ(fx.con.Bg(5, 24), c.boxBg);
    EXPECT_EQ(fx.con.Fg(6, 26), c.lightBlue);
    EXPECT_EQ(fx.con.Bg(6, 26), c.boxBg);
    EXPECT_EQ(fx.con.Bg(7, 26), c.barBg);
    EXPECT_EQ(fx.con.Fg(7, 26), scheme == 0 ? 0 : c.brightWhite);
    for (int r = 6; r <= 9; ++r) EXPECT_EQ(fx.Utf8(r, 38, 1), "█");
    EXPECT_EQ(fx.Utf8(10, 25, 14), "▀▀▀▀▀▀▀▀▀▀▀▀▀▀");
    // The half-block corner only in the colour schemes.
    EXPECT_EQ(fx.Utf8(5, 38, 1) == "▄", scheme != 0);
    // Colour 2: the bottom shadow on row 10 lies over 7 black value cells.
    if (scheme == 2) {
      EXPECT_EQ(fx.con.Bg(10, 31), 0);
      EXPECT_EQ(fx.con.Bg(10, 32), c.screenBg);
    } else {
      EXPECT_EQ(fx.con.Bg(10, 25), c.screenBg);
    }
  }
}

// The cells that differ between two screens, as "(row,col) 'a'fg/bg -> ..." lines.
std::string ScreenDiff(const std::array<Cell, Console::kRows * Console::kCols>& a,
                       const std::array<Cell, Console::kRows * Console::kCols>& b) {
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%zu,%zu) %02X %d/%d -> %02X %d/%d\n", i / 80 + 1, i % 80 + 1,
                  a[i].ch, a[i].fg, a[i].bg, b[i].ch, b[i].fg, b[i].bg);
    out += buf;
  }
  return out;
}

// Closing repaints everything the pop-up covered: with the value unchanged
// the screen is exactly the record screen again.
TEST(ListPickerLook, ClosingRestoresTheRecordScreen) {
  for (int scheme : {0, 1, 2}) {
    SCOPED_TRACE(scheme);
    ScreenFixture fx(scheme);
    fx.app.store.rec.SetHelpLvl(6);
    for (int n = 0; n < 8; ++n) fx.app.tables.languageNames[n] = "Lang " + std::to_string(n);
    PaintScreen(fx.app);
    const auto before = fx.con.Cells();
    fx.kb.Push(kEnter);
    EXPECT_EQ(LanguagePicker(fx.app, 0), 0);
    EXPECT_EQ(ScreenDiff(before, fx.con.Cells()), "");
    fx.kb.Push(kEnter);
    EXPECT_EQ(HelpLevelPicker(fx.app, 6), 6);
    EXPECT_EQ(ScreenDiff(before, fx.con.Cells()), "");
  }
}

// A full window of 12 rows reaches down over the statistics to the
// description lines; closing must mend all of it, whatever the scheme.
TEST(ListPickerLook, ClosingAFullWindowRestoresTheRecordScreen) {
  for (int scheme : {0, 1, 2}) {
    SCOPED_TRACE(scheme);
    ScreenFixture fx(scheme);
    App& app = fx.app;
    for (int i = 0; i < 8; ++i) app.tables.protocolNames[i] = "Proto" + std::to_string(i) + "  ";
    app.tables.protocolCount = 8;
    app.store.rec.SetFilTran(5);
    app.store.rec.SetDnKbToday(12345678);
    app.store.rec.SetPCrd(-4242);
    app.store.descLines = {std::string(55, 'a'), std::string(55, 'b'), std::string(55, 'c')};
    PaintScreen(app);
    const auto before = fx.con.Cells();
    fx.kb.Push(kEnter);
    EXPECT_EQ(ProtocolPicker(app, 5), 5);
    EXPECT_EQ(ScreenDiff(before, fx.con.Cells()), "");
    fx.kb.Push(kEsc);
    int selected = 3;
    EXPECT_EQ(ListPicker(app, Numbered(30), 29, selected, 29, 3), 103);
    EXPECT_EQ(ScreenDiff(before, fx.con.Cells()), "");
  }
}

struct FieldCase {
  const char* name;
  std::function<uint8_t(App&, uint8_t)> picker;
  uint8_t stored;
  std::vector<std::string> keys;
  uint8_t result;
  bool modified;
};

class FieldPickers : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldPickers, ResultAndModified) {
  const FieldCase& c = GetParam();
  ScreenFixture fx;
  fx.app.tables.protocolNames[2] = "lowcase ";
  fx.app.tables.protocolCount = 3;
  PaintScreen(fx.app);
  Keys(fx.kb, c.keys);
  EXPECT_EQ(c.picker(fx.app, c.stored), c.result);
  EXPECT_EQ(fx.app.store.recordModified, c.modified);
  EXPECT_EQ(fx.kb.Remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, FieldPickers,
    ::testing::Values(
        FieldCase{"HelpSameLevel", HelpLevelPicker, 4, {kEnter}, 4, false},
        FieldCase{"HelpHotKey", HelpLevelPicker, 4, {"e"}, 2, true},
        FieldCase{"HelpLevel3EscKeepsIt", HelpLevelPicker, 3, {kEsc}, 3, false},
        FieldCase{"HelpLevel3EnterTakesNovice", HelpLevelPicker, 3, {kEnter}, 6, true},
        FieldCase{"HelpEscAfterMovingKeepsIt", HelpLevelPicker, 4, {kUp, kEsc}, 4, false},
        FieldCase{"HelpUpWraps", HelpLevelPicker, 2, {kUp, kEnter}, 6, true},
        FieldCase{"LanguageHotKey", LanguagePicker, 0, {"1"}, 1, true},
        FieldCase{"LanguageOutOfRangeEsc", LanguagePicker, 9, {kEsc}, 9, false},
        FieldCase{"LanguageListEndsAtBlankName", LanguagePicker, 0, {"2", kEnter}, 0, false},
        FieldCase{"ArchiverPastListEsc", ArchiverPicker, 7, {kEsc}, 7, false},
        FieldCase{"ArchiverPastListEnterTakesNone", ArchiverPicker, 7, {kEnter}, 0, true},
        FieldCase{"ArchiverHotKey", ArchiverPicker, 0, {"1"}, 1, true},
        FieldCase{"ProtocolBuiltIn", ProtocolPicker, 255, {"z"}, 250, true},
        FieldCase{"ProtocolSharedLetterLowerIndex", ProtocolPicker, 1, {"x"}, 254, true},
        FieldCase{"ProtocolHostOpensOnIt", ProtocolPicker, 1, {kDown, kEnter}, 2, true},
        FieldCase{"ProtocolLowerCaseLabelUnreachable", ProtocolPicker, 0, {"l", kEnter}, 0, false},
        FieldCase{"ProtocolUnknownEscKeepsIt", ProtocolPicker, 100, {kEsc}, 100, false},
        FieldCase{"ProtocolUnknownOpensOnNone", ProtocolPicker, 100, {kEnter}, 255, true}),
    [](const auto& info) { return std::string(info.param.name); });

// While the pop-up is open the field shows its value in the editing colours;
// the archiver and protocol fields show the stored byte's name straight from
// the tables. Afterwards the chosen label stands in the value colours.
TEST_F(ScreenTest, FieldShowsValueWhileOpenAndAfter) {
  PaintScreen(app);
  EXPECT_THROW(ArchiverPicker(app, 7), ScriptExhausted);
  EXPECT_EQ(con.Text(8, 71, 8), std::string(8, ' '));
  EXPECT_EQ(con.Bg(8, 71), app.colors.barBg);
  EXPECT_EQ(con.Fg(8, 71), app.colors.brightWhite);
  EXPECT_EQ(BarRow(app), 6);  // "None"

  EXPECT_THROW(ProtocolPicker(app, 1), ScriptExhausted);
  EXPECT_EQ(con.Text(9, 71, 8), "Zmodem  ");
  EXPECT_EQ(BarRow(app), 6 + 8);

  kb.Type("e");
  EXPECT_EQ(HelpLevelPicker(app, 6), 2);
  EXPECT_EQ(con.Text(7, 49, 9), "Expert   ");
  EXPECT_EQ(con.Fg(7, 49), app.colors.yellow);  // Colour 2 values: yellow on black
  EXPECT_EQ(con.Bg(7, 49), 0);
}

TEST(FieldPickerMono, EditingColoursAreBlackOnWhite) {
  ScreenFixture fx(0);
  PaintScreen(fx.app);
  EXPECT_THROW(HelpLevelPicker(fx.app, 4), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(7, 49, 9), "Regular  ");
  EXPECT_EQ(fx.con.Fg(7, 49), 0);
  EXPECT_EQ(fx.con.Bg(7, 49), 7);
}

struct VideoCase {
  const char* name;
  uint8_t vid, bits;
  std::vector<std::string> keys;
  int openingBarRow;
  uint8_t result, bitsAfter;
  bool modified;
};

class VideoPicker : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoPicker, RipRules) {
  const VideoCase& c = GetParam();
  ScreenFixture fx;
  UserRecord& rec = fx.app.store.rec;
  rec.SetVidMode(c.vid);
  rec.SetBits(c.bits);
  fx.app.store.bitsText = FlagsToText(c.bits, "Y", "N");
  PaintScreen(fx.app);
  EXPECT_THROW(VideoModePicker(fx.app, c.vid), ScriptExhausted);
  EXPECT_EQ(BarRow(fx.app), c.openingBarRow);

  Keys(fx.kb, c.keys);
  const uint8_t v = VideoModePicker(fx.app, c.vid);
  EXPECT_EQ(v, c.result);
  EXPECT_EQ(rec.Bits(), c.bitsAfter);
  EXPECT_EQ(fx.app.store.bitsText, FlagsToText(c.bitsAfter, "Y", "N"));
  EXPECT_EQ(fx.app.store.recordModified, c.modified);
  rec.SetVidMode(v);
  EXPECT_EQ(fx.con.Text(7, 71, 8), VideoModeText(rec));
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, VideoPicker,
    ::testing::Values(
        VideoCase{"ChooseRipSetsRipAndHotKeys", 1, 0x02, {"3"}, 7, 1, 0x83, true},
        VideoCase{"RipOpensOnRipAndStays", 1, 0x81, {kEnter}, 9, 1, 0x81, false},
        VideoCase{"RipBitWinsOverVidMode", 0, 0x80, {kEnter}, 9, 1, 0x81, true},
        VideoCase{"AnsiFromRipClearsRipKeepsHotKeys", 1, 0x81, {"1"}, 9, 1, 0x01, true},
        VideoCase{"SameModeUnchanged", 0, 0x00, {"0"}, 6, 0, 0x00, false},
        VideoCase{"AvatarToTtyBitsUntouched", 2, 0x24, {kHome, kEnter}, 8, 0, 0x24, true},
        VideoCase{"UnknownModeOpensOnTtyEscKeepsIt", 7, 0x00, {kEsc}, 6, 7, 0x00, false},
        // Code 3 is no stored video mode: it is not Rip, and Esc writes nothing.
        VideoCase{"Code3OpensOnTtyEscKeepsIt", 3, 0x02, {kEsc}, 6, 3, 0x02, false},
        VideoCase{"Code3EnterTakesTty", 3, 0x02, {kEnter}, 6, 0, 0x02, true},
        VideoCase{"RipEscKeepsBits", 1, 0x80, {kHome, kEsc}, 9, 1, 0x80, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, ChoosingRipShowsHotKyInThePane) {
  PaintScreen(app);
  kb.Type("3");
  VideoModePicker(app, 0);
  EXPECT_EQ(con.Text(22, 68, 1), "Y");
  EXPECT_EQ(con.Fg(22, 68), app.colors.brightWhite);
  EXPECT_EQ(con.Bg(22, 68), app.colors.screenBg);
  EXPECT_EQ(con.Text(7, 71, 8), "Rip     ");
}

TEST_F(ScreenTest, SexSelector) {
  struct Case {
    uint8_t stored;
    std::vector<std::string> keys;
    uint8_t result;
  } cases[] = {
      {0, {"m"}, 1},
      {0, {"F"}, 2},
      {2, {"u"}, 0},
      {0, {key::Ext(key::kLeft), kEnter}, 2},   // Left from Unknown wraps to F
      {2, {key::Ext(key::kRight), kEnter}, 0},  // Right from F wraps to Unknown
      {1, {key::Ext(key::kRight), key::Ext(key::kRight), kEsc}, 1},
      {5, {kEnter}, 5},                    // an out-of-range code stays
      {5, {key::Ext(key::kRight), kEnter}, 0},
      {0, {"x", key::Ext(key::kUp), kEnter}, 0},
  };
  for (const Case& c : cases) {
    PaintScreen(app);
    Keys(kb, c.keys);
    EXPECT_EQ(SexSelector(app, c.stored), c.result);
    EXPECT_EQ(con.Text(9, 31, 8), std::string(8, ' '));
    EXPECT_EQ(kb.Remaining(), 0u);
  }
}

TEST_F(ScreenTest, SexSelectorHighlight) {
  PaintScreen(app);
  kb.Push(key::Ext(key::kRight));
  EXPECT_THROW(SexSelector(app, 0), ScriptExhausted);
  EXPECT_EQ(con.Text(9, 24, 15), " M  F  Unknown ");
  EXPECT_EQ(con.Bg(9, 25), app.colors.barBg);   // M highlighted
  EXPECT_EQ(con.Fg(9, 25), app.colors.brightWhite);
  EXPECT_EQ(con.Bg(9, 31), app.colors.boxBg);   // Unknown back to ordinary
  EXPECT_EQ(con.Fg(9, 31), app.colors.lightBlue);
  EXPECT_EQ(con.Fg(9, 32), app.colors.boxFg);
}

// The record keys of the pickers and editors store what was chosen, and the
// command loop writes it back when the record is left.
TEST_F(ScreenTest, RecordKeysStoreTheirFieldsAndPagingWritesThem) {
  struct Case {
    const char* key;
    std::vector<std::string> script;
    std::function<bool(const UserRecord&)> check;
  } cases[] = {
      {"a", {"s"}, [](const UserRecord& r) { return r.Priv() == 100 && r.ClassWord() == 4; }},
      {"c", {"1"}, [](const UserRecord& r) { return r.FilComp() == 1; }},
      {"h", {"e"}, [](const UserRecord& r) { return r.HelpLvl() == 2; }},
      {"l", {"1"}, [](const UserRecord& r) { return r.Lang() == 1; }},
      {"t", {"z"}, [](const UserRecord& r) { return r.FilTran() == 250; }},
      {"v", {"3"}, [](const UserRecord& r) { return r.VidMode() == 1 && (r.Bits() & 0x81) == 0x81; }},
      {"w", {"n", "e", "w", kEnter},
       [](const UserRecord& r) { return r.Password() == StoreText("new", 16); }},
      {"x", {"t", "9", kEnter, "h"},
       [](const UserRecord& r) { return r.ExpireFlags() == 10 && r.ExpireMinutes() == 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    MoveTo(app, 0);
    PaintScreen(app);
    Keys(kb, c.script);
    HandleCommandKey(app, c.key);
    EXPECT_EQ(kb.Remaining(), 0u);
    EXPECT_TRUE(c.check(app.store.rec));
    EXPECT_TRUE(app.store.recordModified);
    HandleCommandKey(app, key::Ext(key::kPgDn));
    EXPECT_FALSE(app.store.recordModified);
    ReadRecord(app.store, 0);
    EXPECT_TRUE(c.check(app.store.rec));
  }
}

}  // namespace
}  // namespace tav
