// The unattended purge on the in-memory batch console: what a pipe gets,
// what a terminal shows, the refusals and the exit codes.
#include "support/doubles.h"
#include "app/purge_batch.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>

#include "platform/cp437.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/signals.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "screen/colors.h"
#include "support/purge_fixture.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

using fixture::PurgeUser;

// A batch console that stands for a terminal: it keeps an 80x25 screen,
// placing text where the cursor moves, and counts clears.
class TerminalBatchConsole : public MemoryBatchConsole {
 public:
  // Clear gives each row its 80 blanks. Without it the rows would be empty strings and Put would
  // index past their ends.
  TerminalBatchConsole() { Clear(); }
  bool IsTerminal() const override { return true; }
  void MoveTo(int row, int col) override {
    row_ = row;
    col_ = col;
  }
  void ClearScreen() override {
    ++clears;
    Clear();
  }
  // Write obeys control bytes: '\n' starts a new line and '\a' takes no cell. WriteGlyphs puts
  // each byte in a cell as it is, so a newline inside a name cannot move the cursor.
  void Write(std::string_view s) override { Put(s, true); }
  void WriteGlyphs(std::string_view s) override { Put(s, false); }
  // Rows count from 1, as in MoveTo. Trailing blanks are cut, so an expected line needs no padding
  // to 80.
  std::string Row(int row) const {
    std::string r = screen[size_t(row - 1)];
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
  int clears = 0;
  std::array<std::string, 25> screen;

 private:
  void Put(std::string_view s, bool controls) {
    // The qualified call records text and colours in the base class. An unqualified Write would
    // come back to this class's override and recurse without end.
    MemoryBatchConsole::Write(s);
    for (char c : s) {
      if (controls && c == '\n') {
        ++row_;
        col_ = 1;
      } else if ((!controls || c != '\a') && row_ <= 25) {
        // Text below row 25 is dropped, not scrolled, so a program that relies on scrolling shows
        // up as a missing line.
        if (col_ <= 80) screen[size_t(row_ - 1)][size_t(col_ - 1)] = c;
        // A character in column 80 takes col_ to 81, so the next one lands in column 1 of the row
        // below.
        if (++col_ > 80) {
          col_ = 1;
          ++row_;
        }
      }
    }
  }
  void Clear() {
    for (std::string& r : screen) r.assign(80, ' ');
    row_ = col_ = 1;
  }
  int row_ = 1, col_ = 1;
};

class PurgeBatchTest : public ::testing::Test {
 protected:
  // Classes New 10 (purging on, below 5 calls) and Sysop 100 (off).
  PurgeBatchTest() {
    app.tables.classTable = {{10, "New", 'N', 0}, {100, "Sysop", 'S', 0}};
    auto& b = app.cfg.bytes;
    b[ConfigSettings::kClassLevel] = 10;
    // The second class level lies two bytes after the first. The purge settings below are written
    // at the first entry only, so they belong to level 10.
    b[ConfigSettings::kClassLevel + 2] = 100;
    b[ConfigSettings::kPurgeCalls] = 5;
    b[ConfigSettings::kPurgeFlag] = 1;
    const std::string log = bed.logPath;
    std::copy(log.begin(), log.end(), b.begin() + ConfigSettings::kLogFileName);
    app.cfg.colorScheme = 2;
    // The scheme number must be set before this call, since the tests compare output colours with
    // app.colors.
    ApplyColorScheme(app);
    app.store.base = bed.base;
    app.host.systemPath = bed.input.systemPath;
    app.host.messageAreaFile = bed.input.messageAreaFile;
    app.host.tagDirectory = bed.input.tagDirectory;
  }
  // The sysop and `n` users of level 10 with 2 calls ("User 1" ...).
  void WriteUsers(int n) {
    // User i gets the number i + 1, which keeps it apart from the Sysop's 1. Two calls are below
    // the class's limit of 5, so each of these users is purged.
    std::vector<UserRecord> users = {PurgeUser("Sysop", 1, 100)};
    for (int i = 1; i <= n; ++i)
      users.push_back(PurgeUser("User " + std::to_string(i), uint16_t(i + 1), 10, 0, 2));
    bed.WriteUsers(users);
  }
  std::string Line(int i) const {
    std::string name = "User " + std::to_string(i);
    // The name is padded to 36 characters with a blank on either side, so the reason starts in
    // column 39, under the heading and the second part of the rule.
    name.resize(36, ' ');
    return " " + name + " Calls less than 5.";
  }
  // The colour of the first character of `text` in the output.
  int ColourOf(const MemoryBatchConsole& out, const std::string& text) const {
    // The console keeps one colour for each byte of text, so one offset serves both. Only the
    // first match counts, and -1 stands for text that was not found.
    const size_t at = out.text.find(text);
    return at == std::string::npos ? -1 : int(out.colors[at]);
  }

  fixture::PurgeBed bed;
  Console con;
  ScriptedKeyboard kb;
  MemoryBatchConsole pipe;
  // Members are built in the order they are declared, so App must stay below the bed, consoles and
  // keyboard it is built from.
  App app{con, kb, bed.clock, pipe};
};

TEST_F(PurgeBatchTest, IntoAPipeEveryLineOnceInOrder) {
  // Thirteen is one more than the terminal window holds; a pipe has to show them all, the first
  // included.
  WriteUsers(13);
  ASSERT_EQ(RunPurgeBatch(app), 0) << pipe.text;
  const std::string rule =
      std::string(1, ' ') + std::string(36, '\xC4') + " " + std::string(41, '\xC4');
  std::string list;
  for (int i = 1; i <= 13; ++i) list += Line(i) + "\n";
  const std::string tail = " Purging:                             Reason:\n" + rule + "\n" + list +
                           "\n Purging last read pointers...\n Deleting MTAG files...\n"
                           " Finished purging!  Purged 13 user(s).\n";
  // Without this check a short output would make the unsigned subtraction below wrap, and substr
  // would throw instead of giving a readable failure.
  ASSERT_GE(pipe.text.size(), tail.size());
  EXPECT_EQ(pipe.text.substr(pipe.text.size() - tail.size()), tail);
  EXPECT_NE(pipe.text.find("TAV \xF9 *Corvina User Editor"), std::string::npos);  // the banner
  EXPECT_EQ(ColourOf(pipe, " Purging:"), app.colors.lightRed);
  EXPECT_EQ(ColourOf(pipe, rule), app.colors.lightMagenta);
  EXPECT_EQ(ColourOf(pipe, Line(13)), app.colors.textFg);
  EXPECT_EQ(ColourOf(pipe, " Purging last read"), app.colors.lightMagenta);
  EXPECT_EQ(ColourOf(pipe, " Deleting MTAG"), app.colors.lightGreen);
  EXPECT_EQ(ColourOf(pipe, " Finished purging!"), app.colors.yellow);
  // The one record left is the Sysop's, whose class has purging off.
  EXPECT_EQ(fixture::ReadUserFile(bed.Path("USER.BBS")).size(), 1u);
}

TEST_F(PurgeBatchTest, OnATerminalTheWindowKeepsTheLastTwelve) {
  WriteUsers(13);
  TerminalBatchConsole term;
  App onTerm(con, kb, bed.clock, term);
  // The console is fixed when an App is built, so the terminal needs its own App. Copying the
  // state brings over the fixture's settings, colours and paths.
  onTerm.state() = app.state();
  ASSERT_EQ(RunPurgeBatch(onTerm), 0) << term.text;
  EXPECT_EQ(term.clears, 1);
  EXPECT_EQ(term.Row(7), " Purging:                             Reason:");
  // With 13 lines for 12 rows, Line(1) has scrolled out: row 9 shows Line(2) and row 20 shows
  // Line(13).
  for (int i = 0; i < 12; ++i) EXPECT_EQ(term.Row(9 + i), Line(i + 2)) << "window line " << i + 1;
  EXPECT_EQ(term.Row(22), " Purging last read pointers...");
  EXPECT_EQ(term.Row(23), " Deleting MTAG files...");
  EXPECT_EQ(term.Row(24), " Finished purging!  Purged 13 user(s).");
}

// A clock that moves on by `stepMs` at every look.
class SteppingClock : public FakeClock {
 public:
  explicit SteppingClock(int64_t stepMs) : step(stepMs) {}
  int64_t MonotonicMs() override { return ms += step; }
  int64_t step;
};

// Many purged users: the window is drawn at most 20 times a second, and the
// screen it leaves is the one a redraw per user leaves.
TEST_F(PurgeBatchTest, OnATerminalTheWindowIsRedrawnAtMostTwentyTimesASecond) {
  constexpr int kUsers = 300;
  std::optional<std::array<std::string, 25>> everyUser;  // the screen of a redraw per user
  for (const int64_t step : {int64_t(60), int64_t(0), int64_t(7)}) {
    SCOPED_TRACE("clock step " + std::to_string(step) + " ms");
    WriteUsers(kUsers);
    TerminalBatchConsole term;
    SteppingClock clock(step);
    App onTerm(con, kb, clock, term);
    onTerm.state() = app.state();
    ASSERT_EQ(RunPurgeBatch(onTerm), 0) << term.text;
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(term.Row(9 + i), Line(kUsers - 11 + i)) << "window line " << i + 1;
    EXPECT_EQ(term.Row(22), " Purging last read pointers...");
    EXPECT_EQ(term.Row(24), " Finished purging!  Purged 300 user(s).");
    // How often the last line of the first full window was written: once
    // per redraw while it was in the window.
    size_t draws = 0;
    for (size_t at = term.text.find(Line(12)); at != std::string::npos;
         at = term.text.find(Line(12), at + 1))
      ++draws;
    const int64_t elapsed = clock.ms;
    if (step >= 50) {
      EXPECT_EQ(draws, 12u);  // every user a redraw, as the clock allows
      everyUser = term.screen;
    } else {
      ASSERT_TRUE(everyUser);
      EXPECT_EQ(term.screen, *everyUser);  // cell for cell
      EXPECT_LE(int64_t(draws), 1 + 12 * step / 50 + 1) << "over " << elapsed << " ms";
    }
  }
}

// Into a pipe nothing is held back, whatever the clock: every line once.
TEST_F(PurgeBatchTest, IntoAPipeEveryLineGoesOutAtOnceWhateverTheClock) {
  constexpr int kUsers = 300;
  WriteUsers(kUsers);
  SteppingClock clock(0);
  MemoryBatchConsole out;
  App onPipe(con, kb, clock, out);
  onPipe.state() = app.state();
  ASSERT_EQ(RunPurgeBatch(onPipe), 0) << out.text;
  std::string list;
  for (int i = 1; i <= kUsers; ++i) list += Line(i) + "\n";
  const std::string tail = list + "\n Purging last read pointers...\n Deleting MTAG files...\n"
                                  " Finished purging!  Purged 300 user(s).\n";
  ASSERT_GE(out.text.size(), tail.size());
  EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail);
}

TEST_F(PurgeBatchTest, ControlBytesInANameStayInTheirLine) {
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Line\nBell\a", 2, 10, 1)});
  TerminalBatchConsole term;
  App onTerm(con, kb, bed.clock, term);
  onTerm.state() = app.state();
  ASSERT_EQ(RunPurgeBatch(onTerm), 0);
  std::string want = " Line\nBell\a";
  // One blank plus the 36-character name column makes 37. The newline and the bell each count as
  // one character of the name.
  want.resize(37, ' ');
  EXPECT_EQ(term.Row(9), want + " Deleted flag set.");
  // The log gets blanks for both control bytes: "Line Bell " is 10 characters, and 26 more fill
  // the column of 36.
  EXPECT_NE(bed.dir.Read("TAV.LOG").find("TAV  Line Bell " + std::string(26, ' ') + " Deleted"),
            std::string::npos);
}

TEST_F(PurgeBatchTest, NothingToPurge) {
  // Only the Sysop is written, and that class is never purged.
  WriteUsers(0);
  EXPECT_EQ(RunPurgeBatch(app), 0);
  EXPECT_NE(pipe.text.find("\n No users to purge...\n"), std::string::npos) << pipe.text;
  EXPECT_EQ(ColourOf(pipe, " No users to purge..."), app.colors.yellow);
}

TEST_F(PurgeBatchTest, RefusalsEndWithZeroAndTheSoundCharacter) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    char sound;
    std::string text;
  } cases[] = {
      {"missing user file", [] {}, 7, bed.base + ".BBS NOT Found!\a\n"},
      {"a node on line",
       [&] {
         WriteUsers(2);
         fixture::WriteBytes(bed.Path("ACTIVE1.BBS"), "");
       },
       7, " ACTIVE*.BBS Found!  Purge Later...\a\n"},
      {"sound off", [] {}, ' ', " ACTIVE*.BBS Found!  Purge Later... \n"},
  };
  // The cases share one bed and their order matters: the first needs the user file still absent,
  // and the third finds the ACTIVE1.BBS that the second left behind.
  for (const Case& c : cases) {
    c.arrange();
    app.cfg.soundChar = c.sound;
    pipe.text.clear();
    // Text and colours are cleared together because ColourOf uses one offset for both.
    pipe.colors.clear();
    EXPECT_EQ(RunPurgeBatch(app), 0) << c.what;
    ASSERT_GE(pipe.text.size(), c.text.size()) << c.what;
    EXPECT_EQ(pipe.text.substr(pipe.text.size() - c.text.size()), c.text) << c.what;
  }
  EXPECT_FALSE(bed.dir.Has("TAV.LOG"));
}

TEST_F(PurgeBatchTest, BusyRefusal) {
  WriteUsers(2);
  // The lock lasts as long as this variable, so it must stay in scope until the purge has
  // returned.
  std::optional<fs::WholeFileLock> other = fs::WholeFileLock::TryTake(bed.base + ".BBS");
  ASSERT_TRUE(other);
  EXPECT_EQ(RunPurgeBatch(app), 0);
  EXPECT_NE(pipe.text.find("  TAV is busy with " + bed.base + ".BBS.  Try later...\a\n"),
            std::string::npos)
      << pipe.text;
}

TEST_F(PurgeBatchTest, LogFailureShowsItsTextAndEndsWithOne) {
  WriteUsers(2);
  const std::string badLog = "/nonexistent-tav-dir/X.LOG";  // fits the 52-byte field
  auto& b = app.cfg.bytes;
  // The fixture has already stored a path here. Copying a shorter one over it would leave the tail
  // of the old path in the field.
  std::fill(b.begin() + ConfigSettings::kLogFileName, b.begin() + ConfigSettings::kLogFileName + 52,
            0);
  std::copy(badLog.begin(), badLog.end(), b.begin() + ConfigSettings::kLogFileName);
  const auto before = bed.Files();
  EXPECT_EQ(RunPurgeBatch(app), 1);
  const std::string text = "\n  Error with '" + badLog + "', valid path/name?\a\n";
  ASSERT_GE(pipe.text.size(), text.size());
  EXPECT_EQ(pipe.text.substr(pipe.text.size() - text.size()), text);
  // The log is tried before any file is changed, so the whole bed must compare equal.
  EXPECT_EQ(bed.Files(), before);
}

// A file failure goes on to main's handler, which prints the failure line
// and, on standard error, the detail.
TEST_F(PurgeBatchTest, FileFailureGoesOnToTheHandler) {
  WriteUsers(2);
  UserRecord bad = PurgeUser("Bad", 5, 10, 1);
  bad.SetRecLen20(3);
  fixture::WriteBytes(bed.Path("USER.PRG"),
                      std::string(reinterpret_cast<const char*>(bad.bytes.data()), 460));
  try {
    RunPurgeBatch(app);
    ADD_FAILURE() << "no failure: " << pipe.text;
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), 202);
    EXPECT_NE(std::string(f.what()).find("USER.PRG"), std::string::npos) << f.what();
  }
}

TEST(PurgeBatchBinary, AFailurePrintsItsLineAndItsDetailOnStandardError) {
  fixture::TempDir dir;
  fixture::InstallSpec spec;
  spec.hostDir = dir.path() + "/";
  fixture::WriteInstallation(dir.path(), spec);
  UserRecord bad = PurgeUser("Bad", 5, 10, 1);
  bad.SetRecLen20(3);
  fixture::WriteBytes(dir / "USER.PRG",
                      std::string(reinterpret_cast<const char*>(bad.bytes.data()), 460));
  const fixture::RunResult r = fixture::RunBinary(TAV_BINARY, {"/p"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("  Exiting with errorlevel 1, error code = P202."), std::string::npos)
      << r.out;
  // The user file found in the working directory: its companions as named there.
  EXPECT_EQ(r.err, "tav: purged-users file USER.PRG declares a record length of 60 bytes\n");
}

// A run stopped before its replace says so after its reason, and so does
// its log.
TEST_F(PurgeBatchTest, AStoppedRunEndsWithTheStopLine) {
  WriteUsers(2);
  sig::PrepareBatchRun();
  raise(SIGTERM);
  EXPECT_EQ(RunPurgeBatch(app), 1);
  sig::ClearTermination();
  const std::string tail =
      " Purge stopped by a signal; no file was changed.\a\n Purge stopped, nobody was purged.\n";
  ASSERT_GE(pipe.text.size(), tail.size()) << pipe.text;
  EXPECT_EQ(pipe.text.substr(pipe.text.size() - tail.size()), tail);
  EXPECT_EQ(ColourOf(pipe, " Purge stopped, nobody"), app.colors.yellow);
  const std::string log = bed.dir.Read("TAV.LOG");
  EXPECT_TRUE(log.ends_with(" TAV  Purge stopped, nobody was purged.\r\n\r\n")) << log;
  EXPECT_EQ(fixture::ReadUserFile(bed.Path("USER.BBS")).size(), 3u);
}

}  // namespace
}  // namespace tav
