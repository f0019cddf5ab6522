// The access-class picker in both modes and the password editor, through
// their real key loops on the in-memory console.
#include "browser/access_password.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/record_screen.h"
#include "platform/errors.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::ScreenFixture;

const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// The fixture's classes plus a second class of level 30 with its own word.
struct AccessFixture : ::testing::Test {
  // The fixture must stay the first member: app and rec bind to parts of it, and members are
  // initialised in the order they are declared.
  ScreenFixture fx;
  App& app = fx.app;
  UserRecord& rec = fx.app.store.rec;
  // The starting class word 0x7777 differs from the words the cases expect after a change (0x0020
  // and 0x0004), so a write to it can't go unnoticed.
  AccessFixture() {
    app.tables.classTable.push_back({30, "Normal2", 'm', 0x0020});
    rec.SetClassWord(0x7777);
    Paint();
  }
  void Paint() {
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  void Keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) fx.kb.Push(k);
  }
  // Finds the highlighted row of the open list by the bar background in column 25; 0 means no bar
  // was found.
  int BarRow() const {
    for (int r = 6; r <= 17; ++r)
      if (fx.con.Bg(r, 25) == app.colors.barBg) return r;
    return 0;
  }
};

struct RecordCase {
  const char* name;
  uint16_t priv;
  std::vector<std::string> keys;
  int openingBarRow;
  uint16_t level;
  bool modified;
  uint16_t classWord;
  const char* shown;  // at (6, 49) afterwards
};

class AccessRecordMode : public AccessFixture, public ::testing::WithParamInterface<RecordCase> {};

// Runs the picker twice. The first call has no keys, so it throws while the list is still open and
// the opening bar can be read from the screen; the second plays the case's keys.
TEST_P(AccessRecordMode, LevelClassWordAndDisplay) {
  const RecordCase& c = GetParam();
  rec.SetPriv(c.priv);
  Paint();
  EXPECT_THROW(AccessClassPicker(app, c.priv, kAccessRecordMode), ScriptExhausted);
  EXPECT_EQ(BarRow(), c.openingBarRow);

  Keys(c.keys);
  const uint16_t level = AccessClassPicker(app, c.priv, kAccessRecordMode);
  EXPECT_EQ(level, c.level);
  EXPECT_EQ(app.store.recordModified, c.modified);
  EXPECT_EQ(rec.ClassWord(), c.classWord);
  EXPECT_EQ(fx.con.Text(6, 49, 9), c.shown);
  EXPECT_EQ(fx.con.Fg(6, 49), app.colors.yellow);
  EXPECT_EQ(fx.con.Bg(6, 49), 0);
}

// The classes fill rows 6 to 9, Twit first and Normal2 last, so Up from Twit wraps to row 9 and
// gives level 30. Picking N at level 10 also gives 30: the word 0x0020 then comes from Normal2,
// while the name shown is Normal. With level 30 already set, choosing Normal changes nothing and
// the word stays 0x7777.
INSTANTIATE_TEST_SUITE_P(
    Access, AccessRecordMode,
    ::testing::Values(
        // Two classes share level 30: the picker opens on the later one.
        RecordCase{"SameClassUntouched", 30, {kEnter}, 9, 30, false, 0x7777, "Normal   "},
        RecordCase{"OtherClassOfSameLevelUntouched", 30, {"n"}, 9, 30, false, 0x7777, "Normal   "},
        RecordCase{"ClassWordFromLaterDuplicate", 10, {"N"}, 6, 30, true, 0x0020, "Normal   "},
        RecordCase{"LowerCaseClassKey", 10, {"M"}, 6, 30, true, 0x0020, "Normal   "},
        // A level no class has opens on the first class; Esc keeps it.
        RecordCase{"UnknownLevelEscKeepsIt", 55, {kEsc}, 6, 55, false, 0x7777, "         "},
        RecordCase{"EscAfterMovingKeepsTheLevel",
                   10,
                   {key::Ext(key::kDown), kEsc},
                   6,
                   10,
                   false,
                   0x7777,
                   "Twit     "},
        RecordCase{"Arrows", 10, {key::Ext(key::kUp), kEnter}, 6, 30, true, 0x0020, "Normal   "},
        RecordCase{"Sysop", 10, {"s"}, 6, 100, true, 0x0004, "Sysop    "}),
    [](const auto& info) { return std::string(info.param.name); });

// The class decides whether the password may show: every change of the
// level shows it again by the rule (a sysop's never in clear).
TEST_F(AccessFixture, ClassChangeShowsThePasswordByTheNewLevel) {
  struct Case {
    uint16_t from;
    const char* key;
    const char* shown;
  };
  const Case cases[] = {
      {10, "s", "****************"},   // to the sysop class: hidden at once
      {100, "t", "secret          "},  // from it: in clear again
      {10, "n", "secret          "},
  };
  for (const Case& c : cases) {
    rec.SetPassword("secret");
    rec.SetPriv(c.from);
    app.cfg.showPassword = true;
    Paint();
    Keys({c.key});
    // The test stores the returned level itself and doesn't paint again, so the password cells
    // compared below were drawn by the picker, for the level just chosen and not the one it was
    // called with.
    rec.SetPriv(AccessClassPicker(app, c.from, kAccessRecordMode));
    EXPECT_EQ(fx.con.Text(4, 49, 16), c.shown) << c.from << " " << c.key;
  }
}

TEST_F(AccessFixture, RecordModeShowsCurrentClassWhileOpen) {
  rec.SetPriv(100);
  Paint();
  EXPECT_THROW(AccessClassPicker(app, 100, kAccessRecordMode), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(6, 49, 5), "Sysop");
  EXPECT_EQ(fx.con.Bg(6, 49), app.colors.barBg);
  EXPECT_EQ(fx.con.Fg(6, 49), app.colors.brightWhite);
  EXPECT_EQ(fx.Utf8(6, 24, 14), "│ Twit       │");
  EXPECT_EQ(fx.Utf8(9, 24, 14), "│ M Normal2  │");
}

// Demote mode gives its result through the return value alone. The level passed in is 100 while
// the record has 10, so the test can tell the two apart.
TEST_F(AccessFixture, DemoteModeLeavesRecordAndScreenAlone) {
  rec.SetPriv(10);
  Paint();
  const UserRecord before = rec;
  Keys({"n"});
  EXPECT_EQ(AccessClassPicker(app, 100, kAccessDemoteMode), 30);
  EXPECT_EQ(rec.bytes, before.bytes);
  EXPECT_FALSE(app.store.recordModified);
  EXPECT_EQ(fx.con.Text(6, 49, 9), "Twit     ");
  // Esc returns the level passed in, 30, not the record's 10.
  Keys({kEsc});
  EXPECT_EQ(AccessClassPicker(app, 30, kAccessDemoteMode), 30);
  EXPECT_FALSE(app.store.recordModified);
}

TEST_F(AccessFixture, ManyClassesScroll) {
  app.tables.classTable.clear();
  // Class i has level 5 * i, so level 90 is class 18. Twelve rows fit and the window ends on the
  // last class: with class 8 in row 6, the bar is in row 16.
  for (int i = 0; i < 20; ++i)
    app.tables.classTable.push_back({uint16_t(i * 5), "C" + std::to_string(i), uint16_t('A' + i), 0});
  rec.SetPriv(90);
  Paint();
  EXPECT_THROW(AccessClassPicker(app, 90, kAccessRecordMode), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(6, 28, 3), "C8 ");  // window on classes 8..19
  EXPECT_EQ(BarRow(), 6 + 18 - 8);
  // PgUp from class 18 lands on the first class, with level 0. Going up by one window of twelve
  // would give class 6 and level 30.
  Keys({key::Ext(key::kPgUp), kEnter});
  EXPECT_EQ(AccessClassPicker(app, 90, kAccessRecordMode), 0);
}

// No key is pushed: with an empty table the picker must return the level it was given before it
// asks for a key, or the script would throw.
TEST_F(AccessFixture, NoClassesNothingToChoose) {
  app.tables.classTable.clear();
  EXPECT_EQ(AccessClassPicker(app, 42, kAccessRecordMode), 42);
  EXPECT_FALSE(app.store.recordModified);
}

// --- password ---

struct PasswordFixture : AccessFixture {
  PasswordFixture() {
    rec.SetPassword("secret");
    rec.SetLPWChg(0);
    app.cfg.showPassword = true;
    Paint();
  }
};

TEST_F(PasswordFixture, VisiblePasswordIsEditedInPlace) {
  EXPECT_THROW(PasswordEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(4, 49, 16), "secret          ");
  EXPECT_EQ(fx.con.Bg(4, 49), app.colors.barBg);

  Keys({key::Ext(key::kEnd), "x", "y", kEnter});
  PasswordEditor(app);
  EXPECT_EQ(rec.Password(), StoreText("secretxy", 16));
  EXPECT_TRUE(app.store.recordModified);
  EXPECT_EQ(rec.LPWChg(), LocalTimeToStamp(fx.clock.now));
  EXPECT_EQ(fx.con.Text(5, 49, 8), "15/06/24");
  EXPECT_EQ(fx.con.Fg(5, 49), app.colors.dimFg);
  EXPECT_EQ(fx.con.Bg(5, 49), 0);
  EXPECT_EQ(fx.con.Text(4, 49, 16), "secretxy        ");
  EXPECT_EQ(fx.con.Fg(4, 49), app.colors.yellow);
}

TEST_F(PasswordFixture, UnchangedPasswordKeepsItsBytesAndDate) {
  // Bytes after the NUL mean nothing to the host but must survive.
  std::string raw = std::string("secret") + '\0' + "leftover\x01\x02";
  rec.SetPassword(raw);
  rec.SetLPWChg(0x12345678);
  const UserRecord before = rec;
  // Three ways to end with the same text: Enter at once, a typed letter dropped by Esc, and a
  // letter removed by Backspace before Enter. The last shows that the resulting text counts, not
  // the keystrokes.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{kEnter}, {"z", kEsc}, {key::Ext(key::kEnd), "z", "\x08", kEnter}}) {
    Keys(keys);
    PasswordEditor(app);
    EXPECT_EQ(rec.bytes, before.bytes);
    EXPECT_FALSE(app.store.recordModified);
  }
}

struct HiddenCase {
  const char* name;
  bool showSetting;
  uint16_t priv;
};

class HiddenPassword : public PasswordFixture, public ::testing::WithParamInterface<HiddenCase> {
 protected:
  // The base constructor has painted the password in clear, so the case's setting and level need a
  // fresh paint.
  void SetUp() override {
    app.cfg.showPassword = GetParam().showSetting;
    rec.SetPriv(GetParam().priv);
    Paint();
  }
};

TEST_P(HiddenPassword, NeverShownAndKeptUnlessRetyped) {
  EXPECT_EQ(fx.con.Text(4, 49, 16), std::string(16, '*'));
  // The editor opens on an empty field.
  fx.kb.Type("ab");
  EXPECT_THROW(PasswordEditor(app), ScriptExhausted);
  EXPECT_EQ(fx.con.Text(4, 49, 16), "ab              ");

  const UserRecord before = rec;
  // An empty field at Enter means keep the old password, not store a blank one; q followed by
  // Backspace is empty again. After each script the asterisks must be back.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{kEnter}, {kEsc}, {"n", "e", "w", kEsc}, {"q", "\x08", kEnter}}) {
    Keys(keys);
    PasswordEditor(app);
    EXPECT_EQ(rec.bytes, before.bytes);
    EXPECT_FALSE(app.store.recordModified);
    EXPECT_EQ(fx.con.Text(4, 49, 16), std::string(16, '*'));
  }

  Keys({"n", "e", "w", kEnter});
  PasswordEditor(app);
  EXPECT_EQ(rec.Password(), StoreText("new", 16));
  EXPECT_TRUE(app.store.recordModified);
  EXPECT_EQ(fx.con.Text(4, 49, 16), std::string(16, '*'));
  EXPECT_EQ(fx.con.Text(5, 49, 8), "15/06/24");
}

INSTANTIATE_TEST_SUITE_P(Password, HiddenPassword,
                         ::testing::Values(HiddenCase{"SettingOff", false, 30},
                                           HiddenCase{"SysopRecord", true, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bit 0x40 marks the password as encrypted. The editor must return before it reads a key or draws,
// so both keys stay queued.
TEST_F(PasswordFixture, EncryptedPasswordDoesNothing) {
  rec.SetBits(0x40);
  Paint();
  const auto cells = fx.con.Cells();
  const UserRecord before = rec;
  fx.kb.Type("x\r");
  PasswordEditor(app);
  EXPECT_EQ(fx.kb.Remaining(), 2u);  // not a key read
  EXPECT_EQ(fx.con.Cells(), cells);
  EXPECT_EQ(rec.bytes, before.bytes);
  EXPECT_FALSE(app.store.recordModified);
}

TEST_F(PasswordFixture, ChangeDateInDayMonthYear) {
  fx.clock.now = LocalTime{1999, 12, 31, 23, 59, 58};
  // Backspace turns secret into secre: without a real change the date would stay as it was.
  Keys({key::Ext(key::kEnd), "\x08", kEnter});
  PasswordEditor(app);
  EXPECT_EQ(fx.con.Text(5, 49, 8), "31/12/99");
  EXPECT_EQ(StampToText(rec.LPWChg(), 0), "31/12/9923:59:58");
}

}  // namespace
}  // namespace tav
