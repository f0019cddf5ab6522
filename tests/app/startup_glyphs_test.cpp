// Start-up messages quote paths from the command line and the host files:
// through the built binary, a control byte in such a path shows as its
// glyph, and only the message's own line ends and bell act.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/command_line.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

// A path part holding a screen-clearing escape, a bell and a line end.
const std::string kNasty = "a\x1b[2J\a\nb";

// What a message shows of `cp437`: its control bytes as their glyphs.
std::string Shown(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    switch (c) {
      case '\x1b':
        out += "←";
        break;
      case '\a':
        out += "•";
        break;
      case '\n':
        out += "◙";
        break;
      default:
        out += c;
    }
  }
  return out;
}

TEST(StartupGlyphs, PathsInMessagesShowControlBytesAsGlyphs) {
  fixture::TempDir dir, elsewhere;
  fixture::InstallSpec spec;
  spec.hostDir = dir.path() + "/";
  fixture::WriteInstallation(dir.path(), spec);
  // A parameter file without its signature, under a name holding the bytes.
  std::string prm = fixture::ReadBytes(dir / "COR.PRM");
  fixture::WriteBytes(dir / (kNasty + ".PRM"), "X" + prm.substr(1));
  // One whose host files lie in a directory of such a name.
  fixture::TempDir other;
  fixture::InstallSpec elsewhereSpec = spec;
  elsewhereSpec.hostDir = other.path() + "/" + kNasty + "/";
  fixture::WriteInstallation(other.path(), elsewhereSpec);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string cwd;
    std::string out;
  };
  const std::string up = UpperAscii(dir / kNasty);
  const std::vector<Case> cases = {
      {"/m not found",
       {"/m" + (dir / kNasty)},
       elsewhere.path(),
       "\n  Error: \"" + Shown(up) + "\" not found!\a\n"},
      {"/m not a parameter file",
       {"/m" + (dir / kNasty) + ".PRM"},
       elsewhere.path(),
       "\n  " + Shown(up) + ".PRM is not a valid Corvina .PRM file!\a\n"},
      {"/u not found",
       {"/m" + (dir / "COR.PRM"), "/u" + (dir / kNasty)},
       elsewhere.path(),
       "\n  \"" + Shown(up) + ".BBS\" not found!  Run 'Cor -U' to create it.\a\n"},
      {"a path as an argument",
       {dir / kNasty + ".PRM"},
       elsewhere.path(),
       "\n  Argument \"" + Shown(dir / kNasty) +
           ".PRM\" not understood!  Use the /? command for help.\a\n"},
      {"host file not found",
       {},
       other.path(),
       "\n  Error: \"" + Shown(elsewhereSpec.hostDir) + "ARCHIVER.CTL\" not found!\a\n"},
  };
  for (const Case& c : cases) {
    const fixture::RunResult r = fixture::RunBinary(TAV_BINARY, c.args, c.cwd);
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

}  // namespace
}  // namespace tav
