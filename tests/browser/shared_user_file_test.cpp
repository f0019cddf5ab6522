// The record screen on a user file the BBS changes while tav shows it:
// records it adds can be reached at once, a write-back to a file cut below
// the record is refused with a message, and tav's own append waits for a
// record the BBS is still writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "screen/record_values.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;

void Play(ScreenFixture& fx, int dryPolls = 10'000) {
  fx.kb.dryPollLimit = dryPolls;
  EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
}

void Start(ScreenFixture& fx, int32_t n) {
  fx.app.store.currentRecord = n;
  ReadRecord(fx.app.store, n);
  PaintRecordScreen(fx.app, 0);
  PaintRecordValues(fx.app, 0);
}

std::string Message(const ScreenFixture& fx) { return cp437::ToUtf8(fx.con.Text(19, 4, 52)); }

TEST(SharedUserFile, RecordsTheBbsAddsAreReachedByEveryMove) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // extended keys, or text typed key by key
  } cases[] = {
      {"End", {key::Ext(key::kEnd)}},
      {"J", {"J"}},
      {"Goto", {"G5\r"}},
      {"Down from the old last record", {key::Ext(key::kDown), key::Ext(key::kDown)}},
      {"Name search", {"SnUser 5\r"}},
      {"list view", {"I", key::Ext(key::kEnd), "\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenFixture fx(1, 3);
    Start(fx, 2);
    // The BBS adds two users while the last record is shown.
    fx.WriteUserRecord(3, ScreenFixture::MakeRecord(3));
    fx.WriteUserRecord(4, ScreenFixture::MakeRecord(4));
    for (const std::string& k : c.keys) {
      if (key::IsExt(k)) fx.kb.Push(k);
      else fx.kb.Type(k);
    }
    Play(fx);
    EXPECT_EQ(fx.app.store.currentRecord, 4);
    EXPECT_EQ(fx.app.store.highestRecord, 4);
    EXPECT_EQ(fx.Utf8(4, 3, 7), "User 5 ");
    EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     5 of     5");
  }
}

TEST(SharedUserFile, AMoveAfterTheFileShrankShowsTheLastRecordLeft) {
  ScreenFixture fx(1, 5);
  Start(fx, 1);
  std::filesystem::resize_file(fx.Path("USER.BBS"), 3 * 460);
  fx.kb.PushExt(key::kPgDn);
  Play(fx);
  EXPECT_EQ(fx.app.store.currentRecord, 2);
  EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     3 of     3");
  EXPECT_EQ(fx.Utf8(4, 3, 7), "User 3 ");
}

TEST(SharedUserFile, AnEditOnARecordCutFromTheFileIsNotSaved) {
  for (std::string k : {key::Ext(key::kPgDn), key::Ext(key::kUp), std::string("J"),
                        std::string("\x1b")}) {
    SCOPED_TRACE(k);
    // Record 4 of 5 with Nulls changed; then the file is cut to 2 records
    // and a bit, and the key is pressed. The script stops inside the
    // message box's 3-second wait, or runs on after it.
    for (bool inBox : {true, false}) {
      ScreenFixture fx(1, 5);
      Start(fx, 3);
      fx.kb.Type("N42\r");
      Play(fx);
      ASSERT_TRUE(fx.app.store.recordModified);
      std::filesystem::resize_file(fx.Path("USER.BBS"), 2 * 460 + 100);
      const std::string before = fixture::ReadBytes(fx.Path("USER.BBS"));
      fx.kb.Push(k);
      if (inBox) {
        Play(fx, 1000);
        EXPECT_NE(Message(fx).find("Record not saved: the user file has shrunk!"),
                  std::string::npos)
            << Message(fx);
        EXPECT_EQ(fx.con.Bells(), 1);
        continue;
      }
      Play(fx);
      EXPECT_GE(fx.clock.ms, 3000) << "the box stood for 3 seconds";
      EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.BBS")), before) << "nothing written";
      EXPECT_FALSE(fx.app.store.recordModified);
      EXPECT_EQ(fx.app.store.highestRecord, 1);
      EXPECT_EQ(fx.app.store.currentRecord, 1);
      EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     2 of     2");
      EXPECT_EQ(fx.Utf8(4, 3, 7), "User 2 ");
      EXPECT_EQ(Message(fx).find("shrunk"), std::string::npos) << "the box has gone";
    }
  }
}

TEST(SharedUserFile, AppendRefusesWhileTheBbsIsWritingARecord) {
  ScreenFixture fx(1, 3);
  Start(fx, 0);
  std::ofstream(fx.Path("USER.BBS"), std::ios::binary | std::ios::app) << std::string(200, 'b');
  const std::string before = fixture::ReadBytes(fx.Path("USER.BBS"));
  const int64_t startMs = fx.clock.ms;
  fx.kb.PushExt(key::kIns);
  fx.kb.Type("y");
  Play(fx, 1000);
  EXPECT_GE(fx.clock.ms - startMs, 1000) << "waited a second for the record to be finished";
  EXPECT_NE(Message(fx).find("Record not added: the user file is being written!"),
            std::string::npos)
      << Message(fx);
  Play(fx);
  EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.BBS")), before);
  EXPECT_EQ(fx.app.store.currentRecord, 0);
  EXPECT_EQ(fx.Utf8(4, 3, 7), "User 1 ");
  EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     1 of     3");
}

}  // namespace
}  // namespace tav
