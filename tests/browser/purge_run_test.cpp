// The interactive purge through the real command loop and the File
// pull-down: the confirmation, the refusals, the status boxes and their
// spinners as the terminal is shown them, the report, the log and the record
// screen afterwards.
#include "browser/purge_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/browser_entry.h"
#include "browser/menu_probe.h"
#include "browser/record_screen.h"
#include "maintenance/log.h"
#include "platform/cp437.h"
#include "platform/durable.h"
#include "screen/boxes.h"
#include "support/host_fixture.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav::test {
namespace {

namespace stdfs = std::filesystem;

const std::string kCtrlP = "\x10";

// The in-memory console as the terminal sees it: row 14 of the prompt box at
// every flush that changed it, and a hook a test can run at a flush.
class FlushWatch : public Console {
 public:
  void Flush() override {
    const std::string row = cp437::ToUtf8(Text(14, 31, 23));
    if (boxRows.empty() || boxRows.back() != row) {
      boxRows.push_back(row);
      spinnerColours.push_back({Fg(14, 50), Bg(14, 50), Fg(14, 51), Bg(14, 51)});
    }
    if (onFlush) onFlush(row);
  }
  std::vector<std::string> boxRows;
  std::vector<std::vector<int>> spinnerColours;
  std::function<void(const std::string&)> onFlush;
};

class PackTest : public ::testing::Test {
 public:
  PackTest() {
    // The 3-second boxes and the end of each script pass at once.
    fx.clock.jumpsToDeadlines = true;
    fx.app.host.systemPath = fx.dir + "/";
    fx.app.host.messageAreaFile = fx.Path("MSGAREA.DAT");
    fx.app.host.tagDirectory = fx.dir + "/Dats/";
    stdfs::create_directories(fx.Path("Dats"));
    const std::string log = fx.Path("TAV.LOG");
    std::copy(log.begin(), log.end(), fx.app.cfg.bytes.begin() + ConfigSettings::kLogFileName);
  }
  // Users "User 1" ... "User n" with slots 1 ... n; the listed record
  // numbers carry the deleted flag. Nothing else qualifies: no class has
  // purging on.
  void WriteUsers(int n, const std::set<int>& deleted) {
    fixture::WriteBytes(fx.Path("USER.BBS"), "");
    for (int i = 0; i < n; ++i) {
      UserRecord r = ScreenFixture::MakeRecord(i);
      r.SetLastReadSlot(uint16_t(i + 1));
      if (deleted.count(i)) r.SetStatus(1);
      fx.WriteUserRecord(i, r);
    }
    fx.app.store.highestRecord = n - 1;
  }
  // The browser on view position `current` until the keys are used up.
  void Run(int32_t current) {
    app.state() = fx.app.state();
    app.store.currentRecord = current;
    ReadRecord(app.store, current);
    EXPECT_THROW(RunBrowser(app), ScriptExhausted);
  }
  // The record screen as a fresh paint of the same state shows it.
  std::string FreshScreen() {
    Console fresh;
    ProbeKeyboard kb2{fresh, fx.clock};
    App other{fresh, kb2, fx.clock, fx.out};
    other.state() = app.state();
    other.con.SetColors(other.colors.textFg, other.colors.screenBg);
    other.con.ClearScreen();
    PaintRecordScreen(other, Region::kAll);
    PaintRecordValues(other, Region::kAll);
    return ScreenImage(fresh);
  }
  std::string Log() const {
    return stdfs::exists(fx.Path("TAV.LOG")) ? fixture::ReadBytes(fx.Path("TAV.LOG")) : "";
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const UserRecord& r : fixture::ReadUserFile(fx.Path("USER.BBS")))
      names.push_back(r.Name().c_str());
    return names;
  }
  static std::string Trimmed(std::string m) {
    m.erase(0, m.find_first_not_of(' '));
    m.erase(m.find_last_not_of(' ') + 1);
    return m;
  }
  // The message box's 52 columns, trimmed.
  static std::string Message(const Console& c) { return Trimmed(U8(c, 19, 4, 52)); }

  ScreenFixture fx{2, 0};
  FlushWatch con;
  ProbeKeyboard kb{con, fx.clock};
  App app{con, kb, fx.clock, fx.out};
};

// From the File pull-down: N and Esc both decline; the box goes, the
// pull-down stays open and no file is touched.
TEST_F(PackTest, DeclinedConfirmationKeepsThePullDownAndTouchesNothing) {
  WriteUsers(4, {2});
  for (const std::string answer : {"N", "\x1b"}) {
    SCOPED_TRACE(int(answer[0]));
    const std::string users = fixture::ReadBytes(fx.Path("USER.BBS"));
    kb.Push("\x1b");  // the menu bar
    kb.Push("F");
    kb.Push("P");
    kb.Push("x");  // not an answer
    kb.Push(answer);
    kb.Push("\x1b");
    const size_t first = kb.shots.size();
    Run(1);
    const Console& asking = kb.shots.at(first + 3);
    EXPECT_EQ(U8(asking, 14, 31, 23), "   Pack User File? Y   ");
    EXPECT_EQ(asking.Fg(14, 50), app.colors.yellow);
    const Console& after = kb.shots.at(first + 5);
    EXPECT_EQ(U8(after, 5, 37, 16), " Append Record  ");  // the pull-down is still open
    EXPECT_EQ(after.Bg(6, 39), app.colors.barBg);
    EXPECT_EQ(U8(after, 14, 31, 23).find("Pack User File"), std::string::npos);
    EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.BBS")), users);
    EXPECT_EQ(Log(), "");
  }
}

// The refusals: the message each shows, and whether the changed record was
// written first (only once the two checks before anything is written pass).
TEST_F(PackTest, RefusalsShowTheirMessageAndLeaveTheFiles) {
  struct Case {
    const char* what;
    std::function<void(PackTest&)> arrange;
    std::string message;
    bool recordWritten;
  };
  std::optional<fs::WholeFileLock> lock;
  const std::string userPath = cp437::FromUtf8(fx.Path("USER.BBS"));
  const std::vector<Case> cases = {
      {"user file missing", [](PackTest& t) { stdfs::remove(t.fx.Path("USER.BBS")); },
       userPath + " NOT Found! ", false},
      {"node on line",
       [](PackTest& t) { fixture::WriteBytes(t.fx.Path("Active2.bbs"), ""); },
       "Active File Found!  Pack Later...", false},
      {"another tav busy",
       [&](PackTest&) { lock = fs::WholeFileLock::TryTake(userPath); },
       "  TAV is busy with " + userPath + ".  Try later...", true},
      {"user file changed under the pass",
       [](PackTest& t) {
         t.con.onFlush = [&t](const std::string& row) {
           if (row == "  Packing User File |  ")
             fixture::WriteBytes(t.fx.Path("USER.BBS"),
                                 fixture::ReadBytes(t.fx.Path("USER.BBS")) + "partial");
         };
       },
       "User File Changed!  Pack Later...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteUsers(4, {2});
    for (const char* f : {"Active2.bbs", "TAV.LOG"}) stdfs::remove(fx.Path(f));
    lock.reset();
    con.onFlush = nullptr;
    app.state() = fx.app.state();
    app.store.currentRecord = 1;
    ReadRecord(app.store, 1);
    c.arrange(*this);
    const bool userFileThere = stdfs::exists(fx.Path("USER.BBS"));
    app.store.rec.SetCallTot(777);
    app.store.recordModified = true;
    kb.Push(kCtrlP);
    kb.Push("Y");
    kb.Push("x");  // taken by the message box
    const size_t first = kb.shots.size();
    const int bells = con.Bells();
    EXPECT_THROW(RunBrowser(app), ScriptExhausted);
    ASSERT_EQ(kb.shots.size(), first + 3);
    const Console& shown = kb.shots.back();
    EXPECT_EQ(Message(shown), Trimmed(FitMessage(c.message)));
    EXPECT_EQ(U8(shown, 14, 31, 23).find("Pack"), std::string::npos);  // repainted under the box
    EXPECT_EQ(con.Bells(), bells + 1);
    EXPECT_EQ(app.store.recordModified, !c.recordWritten);
    if (userFileThere) {
      const std::vector<UserRecord> file = fixture::ReadUserFile(fx.Path("USER.BBS"));
      ASSERT_EQ(file.size(), 4u);
      EXPECT_EQ(file[1].CallTot(), c.recordWritten ? 777 : 11);
      EXPECT_EQ(file[2].Status(), 1);  // not purged
    }
    for (const char* temp : {"USER.U$$", "USER.E$$", "USER.PRG", "USER.BAK"})
      EXPECT_FALSE(stdfs::exists(fx.Path(temp))) << temp;
  }
}

// Three users go, from Ctrl-P, "|" and the File pull-down alike: the report
// and the log's end line say 3, the current record is clamped and read
// again, and the record screen shows it as a fresh paint would.
TEST_F(PackTest, PurgingThreeUsersReportsThemAndRepaintsTheRecordScreen) {
  const std::vector<std::vector<std::string>> entries = {
      {kCtrlP, "Y"}, {"|", "\r"}, {"\x1b", "F", "P", "Y"}};
  for (const std::vector<std::string>& keys : entries) {
    SCOPED_TRACE(int(keys[0][0]));
    WriteUsers(6, {2, 3, 5});
    stdfs::remove(fx.Path("TAV.LOG"));
    stdfs::remove(fx.Path("USER.PRG"));
    for (const std::string& k : keys) kb.Push(k);
    kb.Push("x");  // taken by the message box
    const size_t first = kb.shots.size();
    Run(5);
    ASSERT_EQ(kb.shots.size(), first + keys.size() + 1);
    EXPECT_EQ(Message(kb.shots.back()), "Finished packing!  Packed 3 user(s).");
    EXPECT_EQ(U8(kb.shots.back(), 19, 4, 52),
              std::string(8, ' ') + "Finished packing!  Packed 3 user(s)." + std::string(8, ' '));
    EXPECT_EQ(Names(), (std::vector<std::string>{"User 1", "User 2", "User 5"}));
    EXPECT_EQ(fixture::ReadUserFile(fx.Path("USER.PRG")).size(), 3u);
    EXPECT_EQ(app.store.highestRecord, 2);
    EXPECT_EQ(app.store.currentRecord, 2);
    EXPECT_EQ(std::string(app.store.rec.Name().c_str()), "User 5");
    EXPECT_EQ(U8(con, 2, 56, 21), "Record     3 of     3");
    EXPECT_EQ(ScreenImage(con), FreshScreen());
    const std::string log = Log();
    EXPECT_TRUE(log.ends_with("+ 15 Jun 12:00:00 TAV  End, purged 3 user(s).\r\n\r\n")) << log;
    EXPECT_NE(log.find("! 15 Jun 12:00:00 TAV  User 3" + std::string(30, ' ') +
                       " Deleted flag set.\r\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(PackTest, NobodyToPurgeSaysSoAndKeepsTheFiles) {
  WriteUsers(3, {});
  const std::string users = fixture::ReadBytes(fx.Path("USER.BBS"));
  kb.Push(kCtrlP);
  kb.Push("Y");
  kb.Push("x");
  Run(1);
  EXPECT_EQ(Message(kb.shots.back()), "No users to purge...");
  EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.BBS")), users);
  EXPECT_FALSE(stdfs::exists(fx.Path("USER.U$$")));
  EXPECT_NE(Log().find("End, no users purged.\r\n\r\n"), std::string::npos);
}

// The spinners as the terminal shows them: "p" turns at every 10th record
// at column 51, "L" at the 1st, 6th, 11th existing last-read file at column
// 50, both starting with "/" after the box's "|", in yellow on the box text.
TEST_F(PackTest, SpinnersTurnAtTheirStepsAndReachTheTerminal) {
  WriteUsers(25, {3, 4});
  std::vector<fixture::AreaSpec> areas;
  for (int i = 0; i < 11; ++i) {
    const std::string dir = fx.Path("AREA" + std::to_string(i));
    stdfs::create_directories(dir);
    fixture::WriteLastRead(dir + "/LASTREAD.BBS", 30, 2);
    areas.push_back({dir, 1});
  }
  areas.push_back({fx.Path("NOWHERE"), 1});  // no last-read file: no turn
  fixture::WriteMessageAreas(fx.Path("MSGAREA.DAT"), areas);
  kb.Push(kCtrlP);
  kb.Push("Y");
  kb.Push("x");
  Run(0);
  std::vector<std::string> shown;
  std::vector<std::vector<int>> colours;
  for (size_t i = 0; i < con.boxRows.size(); ++i)
    if (con.boxRows[i].find("Packing") != std::string::npos) {
      shown.push_back(con.boxRows[i]);
      colours.push_back(con.spinnerColours[i]);
    }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "  Packing User File |  ", "  Packing User File /  ",
                       "  Packing User File ─  ", "   Packing LR Ptrs |   ",
                       "   Packing LR Ptrs /   ", "   Packing LR Ptrs ─   ",
                       "   Packing LR Ptrs \\   "}));
  const ColorScheme& c = app.colors;
  ASSERT_EQ(colours.size(), 7u);
  EXPECT_EQ(colours[2], (std::vector<int>{c.stripFg, c.stripBg, c.yellow, c.stripBg}));
  EXPECT_EQ(colours[6], (std::vector<int>{c.yellow, c.stripBg, c.yellow, c.stripBg}));
  // The purged slots 4 and 5 were cleared in every last-read file.
  const std::string lr = fixture::ReadBytes(fx.Path("AREA0/LASTREAD.BBS"));
  EXPECT_EQ(lr.substr(8, 4), std::string(4, '\0'));
}

// A sort in force goes: the view order no longer matches the file. The
// count follows the new file and the current position is clamped and read.
TEST_F(PackTest, PurgeWhileSortedSwitchesTheSortOffAndRefreshesTheRecord) {
  WriteUsers(5, {1, 2});
  fx.app.store.sortPrimary = 1;
  fx.app.store.sortSecondary = 0;
  fx.app.store.sortOrder = {0, 4, 3, 2, 1};
  kb.Push(kCtrlP);
  kb.Push("Y");
  kb.Push("x");
  Run(4);  // position 4 shows record 1 in the sorted view
  EXPECT_EQ(app.store.sortPrimary, 0);
  EXPECT_TRUE(app.store.sortOrder.empty());
  EXPECT_EQ(app.store.highestRecord, 2);
  EXPECT_EQ(app.store.currentRecord, 2);
  EXPECT_EQ(std::string(app.store.rec.Name().c_str()), "User 5");
  EXPECT_EQ(U8(con, 2, 56, 21), "Record     3 of     3");
  EXPECT_EQ(ScreenImage(con), FreshScreen());
}

// A log that cannot be written stops the purge before anything is
// replaced: the failure goes up to end the session, and every file is as
// it was with no temporaries left.
TEST_F(PackTest, LogFailureLeavesEveryFileAndEndsTheSession) {
  WriteUsers(4, {2});
  const std::string log = fx.Path("NO/SUCH/DIR/TAV.LOG");
  std::fill_n(fx.app.cfg.bytes.begin() + ConfigSettings::kLogFileName, 52, 0);
  std::copy(log.begin(), log.end(), fx.app.cfg.bytes.begin() + ConfigSettings::kLogFileName);
  const std::string users = fixture::ReadBytes(fx.Path("USER.BBS"));
  kb.Push(kCtrlP);
  kb.Push("Y");
  app.state() = fx.app.state();
  ReadRecord(app.store, 0);
  try {
    RunBrowser(app);
    ADD_FAILURE() << "the session went on";
  } catch (const maint::LogFailure& f) {
    EXPECT_EQ(f.path, log);
  }
  EXPECT_EQ(fixture::ReadBytes(fx.Path("USER.BBS")), users);
  for (const char* temp : {"USER.U$$", "USER.E$$", "USER.PRG", "USER.BAK"})
    EXPECT_FALSE(stdfs::exists(fx.Path(temp))) << temp;
}

}  // namespace
}  // namespace tav::test
