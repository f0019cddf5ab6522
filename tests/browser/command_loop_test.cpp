// The record screen's command loop, driven through its real loop with
// scripted keys: navigation, write-back, Goto, N, the status commands, the
// Alt-key toggles, restore mode, append and "=".
#include "browser/command_loop.h"
#include "browser/record_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_entry.h"
#include "browser/commands.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;

// Plays the script through the loop until it runs dry. Message boxes wait up
// to 3 s of fake time, so the dry limit stays above that.
void RunScript(ScreenFixture& fx) {
  fx.kb.dryPollLimit = 10'000;
  // Running dry is the normal end here: the store and the screen stay as the last key left them,
  // so a test can push more keys and call this again.
  EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
}

// Makes record n current as start-up does, then runs the browser.
void StartAt(ScreenFixture& fx, int32_t n) {
  // RunBrowser starts with the record already in the store, so that record has to be loaded first.
  fx.app.store.currentRecord = n;
  ReadRecord(fx.app.store, n);
  fx.kb.dryPollLimit = 10'000;
  EXPECT_THROW(RunBrowser(fx.app), ScriptExhausted);
}

// Reads the file itself and not the store, which tells an edit in memory from one that has been
// written.
std::vector<UserRecord> FileRecords(const ScreenFixture& fx, int recordLength = 460) {
  return fixture::ReadUserFile(fx.Path("USER.BBS"), recordLength);
}

std::string Name(const std::string& raw) {
  std::string s = TextForDisplay(raw);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Record numbers count from 0 in the store and from 1 on the screen. The page keys move by ten and
// stop at the ends: 2 - 10 gives 0, and 94 + 10 gives 99 in a file of 100.
TEST(CommandLoopNavigation, MovesClampAndRepaint) {
  struct Case {
    int32_t start;
    std::string key;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {2, key::Ext(key::kPgUp), 0},   {94, key::Ext(key::kPgDn), 99},
      {50, key::Ext(key::kPgUp), 40}, {50, key::Ext(key::kPgDn), 60},
      {0, key::Ext(key::kUp), 0},     {99, key::Ext(key::kDown), 99},
      {5, key::Ext(key::kLeft), 4},   {5, key::Ext(key::kRight), 6},
      {5, key::Ext(key::kHome), 0},   {5, key::Ext(key::kEnd), 99},
      {5, "1", 0},                    {5, "J", 99},
      {5, "j", 99},                   {5, "x", 5},
  };
  ScreenFixture fx(2, 100);
  StartAt(fx, 0);
  for (const Case& k : cases) {
    MoveTo(fx.app, k.start);
    fx.kb.Push(k.key);
    RunScript(fx);
    EXPECT_EQ(fx.app.store.currentRecord, k.expected) << "from " << k.start;
    char header[32];
    std::snprintf(header, sizeof header, "Record %5d of   100", k.expected + 1);
    EXPECT_EQ(fx.Utf8(2, 56, 21), header);
    EXPECT_EQ(fx.Utf8(4, 3, 10), "User " + std::to_string(k.expected + 1) +
                                     std::string(5 - std::to_string(k.expected + 1).size(), ' '));
  }
}

TEST(CommandLoopNavigation, UpOnTheFirstRecordReadsItAgain) {
  ScreenFixture fx(1, 3);
  StartAt(fx, 0);
  // The change isn't marked, so the move doesn't write it. Up stays on record 0 but reads it from
  // the file again, which brings User 1 back.
  fx.app.store.rec.SetName("changed in memory only");
  fx.kb.PushExt(key::kUp);
  RunScript(fx);
  EXPECT_EQ(Name(fx.app.store.rec.Name()), "User 1");
  EXPECT_EQ(fx.Utf8(4, 3, 7), "User 1 ");
}

TEST(CommandLoopWriteBack, AnEditSurvivesJumpingAwayAndBack) {
  ScreenFixture fx(1, 5);
  // An index file is planted so that its removal can be seen: once the changed record has been
  // written it no longer exists.
  fixture::WriteBytes(fx.Path("USER.IDX"), "index");
  const std::string before = fixture::ReadBytes(fx.Path("USER.BBS"));
  StartAt(fx, 0);
  fx.kb.Type("N42\r");  // Nulls of record 1
  fx.kb.Type("J");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.currentRecord, 4);
  EXPECT_FALSE(fx.app.store.recordModified);
  EXPECT_FALSE(std::filesystem::exists(fx.Path("USER.IDX")));
  // Exactly one byte of the file changed: Nulls of record 0.
  std::string after = fixture::ReadBytes(fx.Path("USER.BBS"));
  ASSERT_EQ(after.size(), before.size());
  std::string expected = before;
  // The offset inside the record is also the offset in the file, because record 0 stands at its
  // start.
  expected[UserRecord::kNullsOff] = 42;
  EXPECT_EQ(after, expected);

  // Going back reads the record from the file, so 42 now comes from the disk.
  fx.kb.PushExt(key::kHome);
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Nulls(), 42);
  EXPECT_EQ(fx.Utf8(5, 71, 8), "42      ");
}

TEST(CommandLoopWriteBack, EveryKindOfMoveWritesFirst) {
  // F1 is tried along with the moves, since it too has to leave the changed record written. Each
  // key gets a fresh fixture and starts on record 1 of 0 to 4, so that Home and 1 really move.
  for (std::string k : {key::Ext(key::kPgDn), key::Ext(key::kHome), std::string("1"),
                        std::string("J"), key::Ext(key::kF1)}) {
    ScreenFixture fx(1, 5);
    StartAt(fx, 1);
    fx.app.store.rec.SetCallTot(999);
    fx.app.store.recordModified = true;
    fx.kb.Push(k);
    RunScript(fx);
    EXPECT_EQ(FileRecords(fx)[1].CallTot(), 999) << "key " << int(k.back());
  }
}

// The field is one byte: 200 is taken, while 300 doesn't fit and leaves the 200 in place.
TEST(CommandLoopNulls, EditByteKeepsOutOfRangeValues) {
  ScreenFixture fx(1, 3);
  StartAt(fx, 0);
  fx.kb.Type("n200\r");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Nulls(), 200);
  EXPECT_TRUE(fx.app.store.recordModified);
  EXPECT_EQ(fx.Utf8(5, 71, 3), "200");
  fx.kb.Type("N300\r");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Nulls(), 200);
}

struct GotoCase {
  const char* typed;
  int32_t expected;
  // True when the record must come from the file again, which undoes an unmarked change in memory.
  bool reread;
};

class CommandLoopGoto : public ::testing::TestWithParam<GotoCase> {};

// The number typed counts from 1, so 3 leads to record 2. 0 and 11 lie outside the file's ten
// records and 5 is the current one; these leave the position and the record in memory as they
// were.
TEST_P(CommandLoopGoto, MovesOnlyToAnotherValidRecord) {
  const GotoCase& k = GetParam();
  ScreenFixture fx(2, 10);
  StartAt(fx, 4);  // "Record 5"
  // A change in memory only (not marked): visible when the record is read
  // again, kept when it is not.
  fx.app.store.rec.SetCity("memory only");
  fx.kb.Type(std::string("G") + k.typed + "\r");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.currentRecord, k.expected);
  EXPECT_EQ(Name(fx.app.store.rec.City()), k.reread ? "Springfield" : "memory only");
  // The box has gone: rows 13-16 show labels again.
  EXPECT_EQ(fx.Utf8(14, 29, 12), "kb  MtxDbt: ");
  EXPECT_EQ(fx.Utf8(14, 47, 11), "  CallTdy: ");
  if (k.reread) {
    EXPECT_EQ(Name(fx.con.Text(4, 3, 36)), "User " + std::to_string(k.expected + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Numbers, CommandLoopGoto,
                         ::testing::Values(GotoCase{"3", 2, true}, GotoCase{"4", 3, true},
                                           GotoCase{"10", 9, true}, GotoCase{"5", 4, false},
                                           GotoCase{"0", 4, false}, GotoCase{"11", 4, false},
                                           GotoCase{"999999", 4, false}));

TEST(CommandLoopGotoBox, ShowsThePromptAndTheInputColours) {
  ScreenFixture fx(1, 10);
  StartAt(fx, 0);
  fx.kb.Type("G");
  RunScript(fx);  // the script runs dry inside the number input
  EXPECT_EQ(fx.Utf8(14, 31, 16), " Go to Record#: ");
  EXPECT_EQ(fx.con.Fg(14, 47), 15);
  EXPECT_EQ(fx.con.Bg(14, 47), fx.app.colors.red);
}

// The status commands on a normal, a sysop and a permanent record.
TEST(CommandLoopStatus, DeleteTogglesAndMarks) {
  ScreenFixture fx(2, 3);
  StartAt(fx, 1);
  fx.kb.Type("d");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Status(), 1);
  EXPECT_TRUE(fx.app.store.recordModified);
  EXPECT_EQ(fx.Utf8(4, 70, 9), "  DELETED");
  EXPECT_EQ(fx.con.Fg(4, 72), fx.app.colors.lightRed);
  EXPECT_EQ(fx.con.Bg(4, 72), fx.app.colors.screenBg);
  EXPECT_EQ(FileRecords(fx)[1].Status(), 0) << "written only when the record is left";
  fx.kb.PushExt(key::kDel);
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Status(), 0);
  // The flag stays set although the status is back at 0: it records that something was edited, not
  // that the record differs from the file.
  EXPECT_TRUE(fx.app.store.recordModified);
  EXPECT_EQ(fx.Utf8(4, 70, 9), "         ");
  fx.kb.Type("P");
  RunScript(fx);
  EXPECT_EQ(fx.Utf8(4, 70, 9), "PERMANENT");
  fx.kb.Type("D");  // D then P: a deleted record becomes permanent
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Status(), 2) << "a permanent record is not deleted";
}

TEST(CommandLoopStatus, RefusalsShowTheirMessageAndChangeNothing) {
  struct Case {
    uint16_t priv;
    int16_t status;
    std::string key;
    const char* message;
  };
  for (const Case& k : {Case{100, 0, "D", "TAV will not delete a Sysop record!"},
                        Case{100, 0, key::Ext(key::kDel), "TAV will not delete a Sysop record!"},
                        Case{10, 2, "d", "TAV will not delete a permanent record!"}}) {
    ScreenFixture fx(1, 3);
    UserRecord r = ScreenFixture::MakeRecord(1);
    r.SetPriv(k.priv);
    r.SetStatus(k.status);
    // The record goes to the file because StartAt reads it from there.
    fx.WriteUserRecord(1, r);
    StartAt(fx, 1);
    fx.kb.Push(k.key);
    // Stop inside the 3-second wait to see the box.
    fx.kb.dryPollLimit = 1000;
    // RunScript would raise the limit to 10,000 again and play past the end of the box, so the
    // loop is called directly.
    EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
    std::string shown = cp437::ToUtf8(fx.con.Text(19, 4, 52));
    EXPECT_NE(shown.find(k.message), std::string::npos) << shown;
    EXPECT_EQ(fx.con.Bells(), 1);
    EXPECT_EQ(fx.app.store.rec.Status(), k.status);
    EXPECT_FALSE(fx.app.store.recordModified);
  }
}

TEST(CommandLoopStatus, RefusalBoxGoesAfterThreeSeconds) {
  ScreenFixture fx(1, 3);
  // A row full of q makes it visible whether row 18 is restored once the box has gone.
  fx.app.store.descLines[0] = std::string(55, 'q');
  UserRecord r = ScreenFixture::MakeRecord(0);
  r.SetPriv(100);
  fx.WriteUserRecord(0, r);
  // RunBrowser is called without StartAt, so the changed record is put in the store by hand as
  // well.
  fx.app.store.rec = r;
  fx.kb.dryPollLimit = 10'000;
  fx.kb.Type("D");
  EXPECT_THROW(RunBrowser(fx.app), ScriptExhausted);
  EXPECT_GE(fx.clock.ms, 3000);
  EXPECT_EQ(fx.Utf8(17, 23, 16), "─┤Description:├─");
  EXPECT_EQ(fx.Utf8(18, 3, 5), "qqqqq");
}

TEST(CommandLoopStatus, PermanentIsNeverRefused) {
  ScreenFixture fx(1, 3);
  UserRecord r = ScreenFixture::MakeRecord(1);
  r.SetPriv(100);
  fx.WriteUserRecord(1, r);
  StartAt(fx, 1);
  // Two presses take the status from 0 to 2 and back to 0; the single one below leaves it at 2.
  // Level 100 doesn't stop P as it stops D.
  fx.kb.Type("pp");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Status(), 0);
  fx.kb.Type("p");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Status(), 2);
  EXPECT_EQ(fx.Utf8(4, 70, 9), "PERMANENT");
}

// The key flags are 32 bits: keys 1 to 8 use bits 0 to 7 and the letters follow from bit 8, so A
// is 0x100. On the screen A is in column 55, next to 8 in column 54.
TEST(CommandLoopAltKeys, AltATwiceRestoresTheKeys) {
  ScreenFixture fx(2, 3);
  StartAt(fx, 0);
  const uint32_t keys = fx.app.store.rec.Keys();
  fx.kb.PushExt(key::AltScanFor('A'));
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Keys(), keys ^ 0x100u);
  EXPECT_EQ(fx.Utf8(11, 55, 1), "A");
  EXPECT_EQ(fx.con.Fg(11, 55), 14);
  EXPECT_EQ(fx.con.Bg(11, 55), 0);
  fx.kb.PushExt(key::AltScanFor('A'));
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Keys(), keys);
  EXPECT_EQ(fx.Utf8(11, 55, 1), "∙");
  EXPECT_TRUE(fx.app.store.recordModified);
}

// After the eight digits 24 bits are left, which is enough for A to X. Y and Z have no bit, and a
// shift for them would go past the 32-bit value.
TEST(CommandLoopAltKeys, AltYAndAltZToggleNothing) {
  ScreenFixture fx(2, 3);
  StartAt(fx, 0);
  const uint32_t keys = fx.app.store.rec.Keys();
  fx.kb.PushExt(key::AltScanFor('Y'));
  fx.kb.PushExt(key::AltScanFor('Z'));
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Keys(), keys);
  EXPECT_FALSE(fx.app.store.recordModified);
}

TEST(CommandLoopAltKeys, AltDigitsToggleTheNumberedKeys) {
  ScreenFixture fx(1, 3);
  StartAt(fx, 0);
  // The Alt-digit codes follow each other from Alt-1, so adding 7 gives Alt-8, which flips bit 7,
  // or 0x80.
  fx.kb.PushExt(key::kAlt1 + 7);  // Alt-8
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Keys(), 0x80u);
  EXPECT_EQ(fx.Utf8(11, 54, 1), "8");
}

// Restore mode: the purged-users file is in view.
class CommandLoopRestoreMode : public ::testing::Test {
 protected:
  // Both files hold three records, but those in USER.PRG have status 1. The path and the mode must
  // be switched before StartAt, so that it reads the purged file.
  CommandLoopRestoreMode() : fx(0, 3) {
    std::vector<UserRecord> purged;
    for (int i = 0; i < 3; ++i) {
      UserRecord r = ScreenFixture::MakeRecord(i);
      r.SetStatus(1);
      purged.push_back(r);
    }
    fixture::WriteUserFile(fx.Path("USER.PRG"), purged);
    fx.app.store.userPath = fx.app.store.base + ".PRG";
    fx.app.store.restoreMode = true;
  }
  ScreenFixture fx;
};

TEST_F(CommandLoopRestoreMode, EditingCommandsDoNothing) {
  const std::string prg = fixture::ReadBytes(fx.Path("USER.PRG"));
  const std::string bbs = fixture::ReadBytes(fx.Path("USER.BBS"));
  StartAt(fx, 0);
  fx.kb.PushExt(key::kIns);
  fx.kb.PushExt(key::kDel);
  // In normal mode N would open an input and swallow the keys after it. Here each key must be
  // dropped by itself, down to the Alt-A at the end.
  fx.kb.Type("DdPNAE");
  fx.kb.PushExt(key::AltScanFor('A'));
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Status(), 1);
  EXPECT_EQ(fx.app.store.rec.Keys(), 0u);
  EXPECT_FALSE(fx.app.store.recordModified);
  EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.PRG")), prg);
  EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.BBS")), bbs);
  EXPECT_EQ(fx.Utf8(19, 3, 9), "│       R");
}

TEST_F(CommandLoopRestoreMode, SpaceTagsAndWritesAtOnce) {
  StartAt(fx, 1);
  fx.kb.Type(" ");
  RunScript(fx);
  EXPECT_EQ(fx.Utf8(4, 70, 9), " TAGGED! ");
  EXPECT_EQ(fx.con.Fg(4, 70), 0) << "Mono: black on the bar";
  EXPECT_EQ(fx.con.Bg(4, 70), fx.app.colors.barBg);
  EXPECT_EQ(fx.app.store.tagCount, 1);
  // The tag is in the file though the record hasn't been left: unlike D, Space doesn't wait for
  // the next move.
  EXPECT_EQ(fixture::ReadUserFile(fx.Path("USER.PRG"))[1].Status(), 4);
  fx.kb.Type(" ");
  RunScript(fx);
  EXPECT_EQ(fx.Utf8(4, 70, 9), "  DELETED");
  EXPECT_EQ(fx.app.store.tagCount, 0);
  EXPECT_EQ(fixture::ReadUserFile(fx.Path("USER.PRG"))[1].Status(), 1);
}

TEST_F(CommandLoopRestoreMode, NavigationStillWorks) {
  StartAt(fx, 0);
  fx.kb.PushExt(key::kEnd);
  RunScript(fx);
  EXPECT_EQ(fx.app.store.currentRecord, 2);
  fx.kb.Type("1");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.currentRecord, 0);
  EXPECT_EQ(fx.Utf8(19, 3, 9), "│       R") << "the banner stays after a move";
}

TEST(CommandLoopNormalMode, EscWritesTheRecordAndOpensTheMenuBar) {
  ScreenFixture fx(1, 3);
  StartAt(fx, 2);
  fx.app.store.rec.SetCallTot(4321);
  fx.app.store.recordModified = true;
  fx.kb.Type("\x1b");
  RunScript(fx);  // runs dry inside the menu bar
  EXPECT_EQ(FileRecords(fx)[2].CallTot(), 4321);
  EXPECT_NE(fx.Utf8(2, 56, 6), "Record") << "the menu bar covers the title row";
}

TEST_F(CommandLoopRestoreMode, EscEndsRestoreModeInsteadOfOpeningTheMenuBar) {
  StartAt(fx, 0);
  fx.kb.Type("\x1b");
  RunScript(fx);
  EXPECT_EQ(fx.Utf8(2, 56, 6), "Record");
  EXPECT_FALSE(fx.app.store.restoreMode);
  // Leaving restore mode points the store back at the main user file.
  EXPECT_EQ(fx.app.store.userPath, fx.app.store.base + ".BBS");
}

TEST(CommandLoopNormalMode, SpaceDoesNotTag) {
  ScreenFixture fx(1, 3);
  StartAt(fx, 0);
  fx.kb.Type(" ");
  RunScript(fx);
  EXPECT_EQ(fx.app.store.rec.Status(), 0);
  EXPECT_FALSE(fx.app.store.recordModified);
}

TEST(CommandLoopAppend, DeclinedLeavesTheFileAlone) {
  // A refusal must leave the file, the highest record and the position as they were; a fresh
  // fixture for each answer keeps one answer's effect from reaching the next.
  for (const char* answer : {"N", "n", "\x1b"}) {
    ScreenFixture fx(2, 3);
    const std::string before = fixture::ReadBytes(fx.Path("USER.BBS"));
    StartAt(fx, 1);
    fx.kb.PushExt(key::kIns);
    fx.kb.Type(answer);
    RunScript(fx);
    EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.BBS")), before);
    EXPECT_EQ(fx.app.store.highestRecord, 2);
    EXPECT_EQ(fx.app.store.currentRecord, 1);
    EXPECT_EQ(fx.Utf8(14, 47, 11), "  CallTdy: ") << "the prompt box has gone";
  }
}

TEST(CommandLoopAppend, AcceptedAppendsAndShowsTheNewRecord) {
  ScreenFixture fx(1, 3);
  // The new record takes its level and file area from the host settings: level 10 shows as Twit
  // and the area as UPLOADS.
  fx.app.host.newUserPriv = 10;
  fx.app.host.newUserMsgArea = "NEWS";
  fx.app.host.newUserFileArea = "UPLOADS";
  StartAt(fx, 0);
  fx.app.store.rec.SetCallTot(321);  // an unsaved edit on the current record
  fx.app.store.recordModified = true;
  fx.kb.PushExt(key::kIns);
  fx.kb.Type("\r");
  RunScript(fx);
  std::vector<UserRecord> recs = FileRecords(fx);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].CallTot(), 321) << "the edit was written before the append";
  EXPECT_EQ(fx.app.store.currentRecord, 3);
  EXPECT_EQ(fx.app.store.highestRecord, 3);
  EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     4 of     4");
  EXPECT_EQ(fx.Utf8(4, 3, 36), "New Record Created by TAV           ");
  EXPECT_EQ(fx.Utf8(7, 49, 12), "Novice      ");
  EXPECT_EQ(fx.Utf8(7, 71, 8), "TTY     ");
  EXPECT_EQ(fx.Utf8(6, 49, 9), "Twit     ");
  EXPECT_EQ(fx.Utf8(8, 49, 12), "UPLOADS     ");
  // The dates and the time of the new record are those of the fake clock.
  EXPECT_EQ(fx.Utf8(10, 10, 8), "15/06/24");
  EXPECT_EQ(fx.Utf8(11, 24, 8), "12:00:00");
  EXPECT_EQ(fx.Utf8(5, 49, 8), "15/06/24");
  EXPECT_EQ(fx.Utf8(19, 68, 1), "N");  // ChatA
  EXPECT_EQ(fx.Utf8(20, 68, 1), "Y");  // CLScr
  EXPECT_EQ(fx.Utf8(15, 71, 8), "      80");
  EXPECT_EQ(fx.Utf8(16, 71, 8), "      25");
  EXPECT_EQ(fx.Utf8(13, 47, 11), "  CallTot: ") << "the status box has gone";
}

TEST(CommandLoopAppend, FiveHundredByteRecordsGrowByOneRecord) {
  // The fixture starts without users; the file is then written with 500-byte records, so the
  // record length and the highest record have to be set in the store by hand.
  ScreenFixture fx(1, 0);
  std::vector<UserRecord> users;
  for (int i = 0; i < 2; ++i) {
    UserRecord r = fixture::MakeUser("User " + std::to_string(i + 1), 500);
    r.SetLastReadSlot(uint16_t(i));
    users.push_back(r);
  }
  fixture::WriteUserFile(fx.Path("USER.BBS"), users, 500, "", 0xAA);
  fx.app.store.recordLength = 500;
  fx.app.store.highestRecord = 1;
  StartAt(fx, 0);
  fx.kb.PushExt(key::kIns);
  fx.kb.Type("y");
  RunScript(fx);
  std::string bytes = fixture::ReadBytes(fx.Path("USER.BBS"));
  ASSERT_EQ(bytes.size(), 1500u);
  // The new record starts at byte 1000. Its first 460 bytes hold the fields, and the 40 behind
  // them, from 1460, must be zero; the 0xAA filler at 460 is the tail of record 0.
  EXPECT_EQ(bytes.substr(1460, 40), std::string(40, '\0'));
  EXPECT_EQ(bytes.substr(460, 40), std::string(40, '\xAA')) << "old records keep their tails";
  std::vector<UserRecord> recs = FileRecords(fx, 500);
  // The first two records have slots 0 and 1, so the new one gets 2.
  EXPECT_EQ(recs[2].LastReadSlot(), 2);
  // The length is kept in units of 20 bytes: 500 / 20 = 25.
  EXPECT_EQ(recs[2].RecLen20(), 25);
  EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     3 of     3");
}

// Ctrl-P and "|" start the purge, Ctrl-R restore mode, Ctrl-S the sort: the
// same commands as the File and Global rows. The purge asks first and writes
// the changed record only once it goes ahead (here nobody qualifies, so its
// report comes and goes and the screen is as before). Restore mode and the
// sort have tests of their own.
TEST(CommandLoopMaintenance, KeysStartTheirCommandsAfterWritingBack) {
  EXPECT_EQ(CommandForKey(0x13, false), Command::kSort);  // its dialog has tests of its own
  for (const std::string key : {"|", "\x10"}) {
    ScreenFixture fx(1, 3);
    StartAt(fx, 1);
    EXPECT_EQ(CommandForKey(uint8_t(key[0]), false), Command::kPurge) << int(key[0]);
    fx.app.store.rec.SetCallTot(777);
    fx.app.store.recordModified = true;
    PaintRecordValues(fx.app, Region::kAll);  // the edit as the screen shows it
    const std::string before = test::ScreenImage(fx.con);
    fx.kb.Push(key);
    fx.kb.Push("N");
    RunScript(fx);
    // 11 is the count in the file from the start: the N has written nothing and the record stays
    // marked.
    EXPECT_EQ(FileRecords(fx)[1].CallTot(), 11) << int(key[0]);
    EXPECT_TRUE(fx.app.store.recordModified);
    EXPECT_EQ(test::ScreenImage(fx.con), before) << int(key[0]);
    fx.kb.Push(key);
    fx.kb.Push("Y");
    RunScript(fx);
    EXPECT_EQ(FileRecords(fx)[1].CallTot(), 777) << int(key[0]);
    EXPECT_FALSE(fx.app.store.recordModified);
    EXPECT_EQ(test::ScreenImage(fx.con), before) << int(key[0]);
  }
  EXPECT_EQ(CommandForKey(0x12, false), Command::kRestoreMode);
}

TEST_F(CommandLoopRestoreMode, MaintenanceKeysDoNothing) {
  // In restore mode these keys map to no command, while Esc maps to the end of the mode.
  for (char k : {'|', '\x10', '\x12', '\x13'})
    EXPECT_EQ(CommandForKey(uint8_t(k), true), std::nullopt) << int(k);
  EXPECT_EQ(CommandForKey(27, true), Command::kEndRestore);
  StartAt(fx, 0);
  const std::string before = test::ScreenImage(fx.con);
  fx.kb.Type("|\x10\x12\x13");
  RunScript(fx);
  EXPECT_EQ(test::ScreenImage(fx.con), before);
  EXPECT_TRUE(fx.app.store.restoreMode);
}

TEST(CommandLoopPassword, EqualsTogglesTheDisplayOnly) {
  ScreenFixture fx(2, 3);
  UserRecord r = ScreenFixture::MakeRecord(1);
  r.SetPassword("letmein");
  fx.WriteUserRecord(1, r);
  StartAt(fx, 1);
  EXPECT_EQ(fx.Utf8(4, 49, 16), "****************");
  fx.kb.Type("=");
  RunScript(fx);
  // The key flips the setting in memory but marks neither the settings nor the record as changed,
  // so it gives no cause for a write.
  EXPECT_TRUE(fx.app.cfg.showPassword);
  EXPECT_FALSE(fx.app.cfg.configModified);
  EXPECT_FALSE(fx.app.store.recordModified);
  EXPECT_EQ(fx.Utf8(4, 49, 16), "letmein         ");
  EXPECT_EQ(fx.con.Fg(4, 49), 14);
  EXPECT_EQ(fx.con.Bg(4, 49), 0);
  fx.kb.Type("=");
  RunScript(fx);
  EXPECT_FALSE(fx.app.cfg.showPassword);
  EXPECT_EQ(fx.Utf8(4, 49, 16), "****************");
}

TEST(CommandLoopPassword, EncryptedPasswordsStayHidden) {
  ScreenFixture fx(1, 3);
  UserRecord r = ScreenFixture::MakeRecord(1);
  r.SetPassword("letmein");
  // Sets the encrypted bit and keeps the others. It outweighs the setting, so the = key below
  // doesn't bring the password out.
  r.SetBits(uint8_t(r.Bits() | 0x40));
  fx.WriteUserRecord(1, r);
  StartAt(fx, 1);
  fx.kb.Type("=");
  RunScript(fx);
  EXPECT_EQ(fx.Utf8(4, 49, 16), "****************");
}

// Quit in the menu bar ends the loop: the browser returns with the changed
// record written and the keys after Quit left unread.
TEST(CommandLoopQuit, QuitFromTheMenuBarReturns) {
  // No StartAt here, because it expects the script to run dry, while Quit must make RunBrowser
  // return normally.
  ScreenFixture fx(2, 3);
  fx.app.store.rec.SetCallTot(555);
  fx.app.store.recordModified = true;
  // PgDn writes record 0 and stops at record 2, the last of three.
  fx.kb.Push(key::Ext(key::kPgDn));
  fx.kb.Push("\x1b");
  fx.kb.Push("q");
  // Pushed as one key, so exactly one is left.
  fx.kb.Push("never read");
  RunBrowser(fx.app);
  EXPECT_EQ(fx.kb.Remaining(), 1u);
  EXPECT_EQ(FileRecords(fx)[0].CallTot(), 555);
  EXPECT_EQ(fx.app.store.currentRecord, 2);
  EXPECT_EQ(fx.con.Row(), 24);
  EXPECT_EQ(fx.con.Col(), 1);
}

// Samples the first and last corner and a few cells between them on the last record, where both
// numbers in the title are 3.
TEST(RunBrowserScreen, DrawsTheWholeRecordScreen) {
  ScreenFixture fx(2, 3);
  StartAt(fx, 2);
  EXPECT_EQ(fx.Utf8(1, 1, 2), "┌─");
  EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     3 of     3");
  EXPECT_EQ(fx.Utf8(4, 3, 7), "User 3 ");
  EXPECT_EQ(fx.Utf8(22, 3, 6), "Access");
  EXPECT_EQ(fx.Utf8(24, 80, 1), "┘");
}

}  // namespace
}  // namespace tav
