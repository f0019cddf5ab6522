// The start-up sequence run in-process: the state it hands to the record
// screen, the colours of its console output, and the ends of the process.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "app/main_entry.h"
#include "maintenance/log.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "startup/command_line.h"
#include "support/doubles.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

class RunTavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec.hostDir = dir.path() + "/";
    for (int i = 0; i < 10; ++i) {
      spec.users.push_back(fixture::MakeUser("User " + std::to_string(i + 1)));
      spec.users.back().SetLastReadSlot(uint16_t(i));
    }
    fixture::WriteInstallation(dir.path(), spec);
  }
  // Runs start-up with /m pointing at the installation; `seen` gets the App
  // the record screen would get.
  int Run(std::vector<std::string> args, std::function<int(App&)> interactive = {}) {
    args.insert(args.begin(), "/m" + (dir / "COR.PRM"));
    ProcessEnv env;
    env.args = args;
    env.getenv = [](const std::string&) { return std::nullopt; };
    TavIo io{out, clock, {}, interactive ? interactive : [this](App& app) {
      record = app.store.currentRecord;
      name = app.store.rec.Name().c_str();
      scheme = app.cfg.colorScheme;
      cfgPath = app.startup.cfgPath;
      helpPath = app.startup.helpPath;
      classes = int(app.tables.classTable.size());
      sysop = app.tables.sysopLevel;
      archivers = app.tables.archiverCount;
      firstArchiver = app.tables.archiverNames[1];
      highest = app.store.highestRecord;
      tagDir = app.host.tagDirectory;
      return 0;
    }};
    return RunTav(env, io);
  }

  fixture::TempDir dir;
  fixture::InstallSpec spec;
  MemoryBatchConsole out;
  FakeClock clock;
  int32_t record = -1, highest = -1;
  std::string name, cfgPath, helpPath, firstArchiver, tagDir;
  int scheme = -1, classes = 0, sysop = 0, archivers = 0;
};

TEST_F(RunTavTest, StartRecordIsClamped) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"/g0", 0}, {"/g-5", 0}, {"/g1", 0}, {"/g3", 2}, {"/g10", 9}, {"/g99999", 9}, {"/gx", 0}};
  for (const auto& [sw, want] : cases) {
    ASSERT_EQ(Run({sw}), 0) << out.text;
    EXPECT_EQ(record, want) << sw;
    EXPECT_EQ(name, "User " + std::to_string(want + 1)) << sw;
  }
}

TEST_F(RunTavTest, StateHandedToTheRecordScreen) {
  ASSERT_EQ(Run({}), 0) << out.text;
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(highest, 9);
  EXPECT_EQ(scheme, 2);  // no TAV.CFG, no /b: Color2
  EXPECT_EQ(cfgPath, dir / "TAV.CFG");
  EXPECT_EQ(helpPath, dir / "TAV.HLP");
  EXPECT_EQ(classes, 7);
  EXPECT_EQ(sysop, 100);
  EXPECT_EQ(archivers, 4);  // ZIP ARJ LHA and the OS2 line RAR; PAK is for DOS
  EXPECT_EQ(firstArchiver, "RAR     ");
  EXPECT_EQ(tagDir, dir / "Dats\\");
}

TEST_F(RunTavTest, SchemeFromTheConfigurationUnlessMono) {
  fixture::WriteBytes(dir / "TAV.CFG", fixture::BuildConfig(1, 2, true, false));
  ASSERT_EQ(Run({}), 0);
  EXPECT_EQ(scheme, 1);
  ASSERT_EQ(Run({"/b"}), 0);
  EXPECT_EQ(scheme, 0);
  // /c names another file.
  fixture::WriteBytes(dir / "OTHER.CFG", fixture::BuildConfig(0, 0, true, false));
  ASSERT_EQ(Run({"-c", dir / "other.cfg"}), 0);
  EXPECT_EQ(scheme, 0);
  EXPECT_EQ(cfgPath, dir / "other.cfg");  // its own spelling, found ignoring case
}

TEST_F(RunTavTest, ConsoleColours) {
  ProcessEnv env;
  env.args = {"/?"};
  TavIo io{out, clock, {}, {}};
  ASSERT_EQ(RunTav(env, io), 0);
  auto colourAt = [&](const std::string& text) {
    size_t at = out.text.find(cp437::FromUtf8(text));
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? -1 : int(out.colors[at]);
  };
  EXPECT_EQ(colourAt("TAV ∙"), 10);
  EXPECT_EQ(colourAt(" Switch:"), 10);
  EXPECT_EQ(colourAt(" ────────"), 13);
  EXPECT_EQ(colourAt("  /h or ?"), 14);
  EXPECT_EQ(colourAt("Example:  /uC:"), 14);
}

TEST_F(RunTavTest, FailuresFromTheRecordScreenEndThroughTheHandler) {
  std::string diagnostic;
  ProcessEnv env;
  env.args = {"/m" + (dir / "COR.PRM")};
  env.getenv = [](const std::string&) { return std::nullopt; };
  TavIo io{out, clock, [&](const std::string& d) { diagnostic = d; },
           [](App&) -> int { throw Failure(Fail::kWrite, "disk full"); }};
  EXPECT_EQ(RunTav(env, io), 1);
  EXPECT_EQ(out.text, "\n  Exiting with errorlevel 1, error code = P101.\a\n");
  EXPECT_EQ(out.colors.substr(1, 10), std::string(10, char(12)));
  EXPECT_EQ(diagnostic, "disk full");

  // With the sound turned off in TAV.CFG the line ends with a blank.
  fixture::WriteBytes(dir / "TAV.CFG", fixture::BuildConfig(2, 0, false, false));
  out.text.clear();
  EXPECT_EQ(RunTav(env, io), 1);
  EXPECT_EQ(out.text, "\n  Exiting with errorlevel 1, error code = P101. \n");

  // Quit ends with its own code.
  TavIo quit{out, clock, {}, [](App&) -> int { throw ProgramEnd{.exitCode = 0}; }};
  EXPECT_EQ(RunTav(env, quit), 0);
}

// Every way the program ends, through main's handler: what standard output
// gets (a clear shown as "[clear]") and in which colour, what standard error
// gets, and the exit code. Ends met at start-up come from the start-up
// itself; the others are raised by what the record screen would call.
class EndConsole : public MemoryBatchConsole {
 public:
  void ClearScreen() override {
    text += "[clear]";
    colors += "[clear]";
  }
};

TEST_F(RunTavTest, EveryWayOutWritesItsEndInItsColourAndExitsWithItsCode) {
  const std::string shortFile = dir / "SHORT.BBS";
  fixture::WriteBytes(shortFile, std::string(100, '\0'));
  const std::string log = "no-such-directory-for-tav/TAV.LOG";
  const std::string badLength = "  User file " + cp437::FromUtf8(shortFile) +
                                " is shorter than one record (100 bytes).";
  const std::string p002 = "  Exiting with errorlevel 1, error code = P002.";
  const std::string p255 = "  Exiting with errorlevel 1, error code = P255.";
  const auto none = [](App&) { return 0; };
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after /m, unless they give their own
    bool soundOff;                  // TAV.CFG turns the sound off
    std::function<int(App&)> session;
    int code;
    std::string out;  // all of standard output
    int fg;           // the colour of its message line
    std::string err;  // a part of standard error ("" none)
  };
  const std::vector<Case> cases = {
      {"quit", {}, false, none, 0, "", 7, ""},
      {"a termination signal", {}, false,
       [](App&) -> int { throw Terminated(SIGTERM); }, 1, "", 7, ""},
      {"an argument not understood", {"/sales/x"}, false, none, 1,
       "\n  Argument \"/sales/x\" not understood!  Use the /? command for help.\a\n", 7, ""},
      {"no user file", {"/u" + (dir / "nowhere")}, false, none, 0,
       "\n  \"" + UpperAscii(cp437::FromUtf8(dir / "nowhere.BBS")) +
           "\" not found!  Run 'Cor -U' to create it.\a\n",
       7, ""},
      {"a missing required file", {"/m" + (dir / "none.prm")}, false, none, 1,
       "\n  Error: \"" + UpperAscii(cp437::FromUtf8(dir / "none.prm")) + "\" not found!\a\n", 7,
       ""},
      {"a user file too short at the start", {"/u" + (dir / "SHORT")}, false, none, 1,
       "\n" + badLength + "\a\n", 7, ""},
      {"a user file too short, sound off", {"/u" + (dir / "SHORT")}, true, none, 1,
       "\n" + badLength + " \n", 7, ""},
      {"a user file too short in the session", {}, false,
       [&](App&) -> int {
         UserStore s;
         CountRecords(s, shortFile);
         return 0;
       },
       1, "\n" + badLength + "\a\n", 7, ""},
      {"a log that cannot be written", {}, false,
       [&](App& app) -> int {
         maint::MaintenanceLog(log, app.clock).WriteLine('+', "x");
         return 0;
       },
       1, "[clear]\n  Error with '" + log + "', valid path/name?\a\n", 14, ""},
      {"a log that cannot be written, mono and sound off", {"/b"}, true,
       [&](App& app) -> int {
         maint::MaintenanceLog(log, app.clock).WriteLine('+', "x");
         return 0;
       },
       1, "[clear]\n  Error with '" + log + "', valid path/name?\a\n", 7, ""},
      {"a failure", {}, false,
       [&](App&) -> int {
         fs::File f(dir / "missing.dat", fs::Mode::kRead);
         return 0;
       },
       1, "\n" + p002 + "\a\n", 12, "missing.dat"},
      {"a failure, sound off", {}, true,
       [&](App&) -> int {
         fs::File f(dir / "missing.dat", fs::Mode::kRead);
         return 0;
       },
       1, "\n" + p002 + " \n", 12, "missing.dat"},
      {"out of memory", {}, false, [](App&) -> int { throw std::bad_alloc(); }, 1,
       "\n" + p255 + "\a\n", 12, "out of memory"},
      {"another exception", {}, false,
       [](App&) -> int { throw std::runtime_error("odd state"); }, 1, "\n" + p255 + "\a\n", 12,
       "odd state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "TAV.CFG");
    if (c.soundOff) fixture::WriteBytes(dir / "TAV.CFG", fixture::BuildConfig(2, 0, false, false));
    EndConsole console;
    std::string err;
    ProcessEnv env;
    env.args = c.args;
    if (c.args.empty() || c.args[0].rfind("/m", 0) != 0)
      env.args.insert(env.args.begin(), "/m" + (dir / "COR.PRM"));
    env.getenv = [](const std::string&) { return std::nullopt; };
    TavIo io{console, clock, [&](const std::string& d) { err += d + "\n"; }, c.session};
    EXPECT_EQ(RunTav(env, io), c.code);
    EXPECT_EQ(console.text, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    // From its empty line on, the message is in its colour.
    const size_t from = c.out.find('\n');
    if (from != std::string::npos && console.colors.size() == c.out.size()) {
      EXPECT_EQ(console.colors.substr(from), std::string(c.out.size() - from, char(c.fg)));
    }
  }
}

}  // namespace
}  // namespace tav
