// The purge as the whole program sees it, run in-process through RunTav: a
// log that cannot be written ends the interactive session with exit code 1,
// and every mode's start-up puts a new description file left by an
// interrupted purge in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_entry.h"
#include "browser/browser_entry.h"
#include "platform/console.h"
#include "support/doubles.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

namespace stdfs = std::filesystem;
using fixture::ReadBytes;
using fixture::WriteBytes;

class PurgeSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec.hostDir = dir.path() + "/";
    spec.writeLastUser = true;
    spec.users = fixture::SlottedUsers();
    spec.users[2].SetStatus(1);  // deleted: the purge takes it
    fixture::WriteInstallation(dir.path(), spec);
  }
  int Run(std::vector<std::string> args, std::function<int(App&)> interactive) {
    args.insert(args.begin(), "/m" + (dir / "COR.PRM"));
    ProcessEnv env;
    env.args = args;
    env.getenv = [](const std::string&) { return std::nullopt; };
    TavIo io{out, clock, {}, interactive};
    return RunTav(env, io);
  }
  // The record screen on an in-memory terminal, given the keys.
  std::function<int(App&)> Session(std::vector<std::string> keys,
                                   std::string logPath = "") {
    return [this, keys, logPath](App& started) {
      Console con;
      ScriptedKeyboard kb;
      for (const std::string& k : keys) kb.Push(k);
      kb.dryPollLimit = 10'000;
      App app(con, kb, clock, out);
      app.state() = started.state();
      textFg = app.colors.textFg;
      std::copy(logPath.begin(), logPath.end(),
                app.cfg.bytes.begin() + ConfigSettings::kLogFileName);
      try {
        RunBrowser(app);
      } catch (const ScriptExhausted&) {
      }
      return 0;
    };
  }

  fixture::TempDir dir;
  fixture::InstallSpec spec;
  MemoryBatchConsole out;
  FakeClock clock;
  int textFg = -1;  // the session's
};

TEST_F(PurgeSessionTest, LogFailureEndsTheSessionWithItsErrorAndExitCodeOne) {
  // Relative to the working directory, where no such directory is.
  const std::string log = "no-such-directory-for-tav/TAV.LOG";
  const std::string users = ReadBytes(dir / "USER.BBS");
  EXPECT_EQ(Run({}, Session({"\x10", "Y"}, log)), 1);
  const std::string text = "\n  Error with '" + log + "', valid path/name?\a\n";
  ASSERT_TRUE(out.text.ends_with(text)) << out.text;
  EXPECT_EQ(int(out.colors[out.text.size() - text.size() + 1]), textFg);
  EXPECT_EQ(ReadBytes(dir / "USER.BBS"), users);
  for (const char* f : {"USER.U$$", "USER.E$$", "USER.PRG", "USER.BAK"})
    EXPECT_FALSE(stdfs::exists(dir / f)) << f;
}

TEST_F(PurgeSessionTest, InteractivePurgeWithALogRunsToItsEnd) {
  const std::string log = dir / "TAV.LOG";
  EXPECT_EQ(Run({}, Session({"|", "Y"}, log)), 0);
  EXPECT_EQ(fixture::ReadUserFile(dir / "USER.BBS").size(), 2u);
  EXPECT_EQ(fixture::ReadUserFile(dir / "USER.PRG").size(), 1u);
  EXPECT_TRUE(ReadBytes(log).ends_with("End, purged 1 user(s).\r\n\r\n"));
}

// A new description file without a new user file is what a purge leaves
// when it stopped between its two replaces: every start puts it in place,
// the old one kept as .EXB, unless a node is on line.
TEST_F(PurgeSessionTest, StartUpPutsALeftoverNewDescriptionFileInPlace) {
  const std::string oldExt = std::string("C!") + std::string("\x02\x00\x03\x00old", 7);
  const std::string newExt = std::string("C!") + std::string("\x02\x00\x03\x00new", 7);
  fixture::WriteTextLines(dir / "DESC.TXT", {"Likes chess."});
  struct Case {
    const char* mode;
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{"record screen", {}}, Case{"description (/a)", {"/a01", dir / "DESC.TXT"}}}) {
    SCOPED_TRACE(c.mode);
    WriteBytes(dir / "USER.EXT", oldExt);
    WriteBytes(dir / "USER.E$$", newExt);
    stdfs::remove(dir / "USER.EXB");
    EXPECT_EQ(Run(c.args, [](App&) { return 0; }), 0) << out.text;
    EXPECT_FALSE(stdfs::exists(dir / "USER.E$$"));
    EXPECT_EQ(ReadBytes(dir / "USER.EXB"), oldExt);
    EXPECT_EQ(ReadBytes(dir / "USER.EXT").substr(0, newExt.size()), newExt);
  }

  // While a node is on line, and beside a new user file, it stays.
  WriteBytes(dir / "USER.EXT", oldExt);
  WriteBytes(dir / "USER.E$$", newExt);
  WriteBytes(dir / "ACTIVE1.BBS", "");
  EXPECT_EQ(Run({}, [](App&) { return 0; }), 0);
  EXPECT_EQ(ReadBytes(dir / "USER.E$$"), newExt);
  EXPECT_EQ(ReadBytes(dir / "USER.EXT"), oldExt);
  stdfs::remove(dir / "ACTIVE1.BBS");
  WriteBytes(dir / "USER.U$$", "");
  EXPECT_EQ(Run({}, [](App&) { return 0; }), 0);
  EXPECT_EQ(ReadBytes(dir / "USER.E$$"), newExt);
  EXPECT_EQ(ReadBytes(dir / "USER.EXT"), oldExt);
}

}  // namespace
}  // namespace tav
