// The command line through the built binary: what runs, what is refused
// (exit code, standard error) and whether anything got past the command
// line (opened a file, wrote to standard output, changed a file).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/host_fixture.h"
#include "support/purge_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

namespace stdfs = std::filesystem;

// Every file under `dir`, name -> bytes.
std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = fixture::ReadWholeFile(e.path().string());
  return out;
}

const std::string kHint = "tav: Try 'tav --help' for more information.\n";

class CommandLineBinary : public ::testing::Test {
 protected:
  // An installation with a deleted user, so a real purge has work to do.
  void SetUp() override {
    spec.hostDir = dir.path() + "/";
    spec.users = fixture::SlottedUsers();
    spec.users.push_back(fixture::PurgeUser("Del Eted", 4, 10, 1));
    fixture::WriteInstallation(dir.path(), spec);
  }
  fixture::TempDir dir;
  fixture::InstallSpec spec;
};

TEST_F(CommandLineBinary, RefusedRunsOpenNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // standard error's first line, without "tav: "
  };
  const std::vector<Case> cases = {
      {{"--pretend"}, "unknown option --pretend"},
      {{"--print"}, "unknown option --print"},
      {{"--preview"}, "unknown option --preview"},
      {{"--purge"}, "unknown option --purge"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"/p", "-dryrun"}, "unknown option -dryrun"},
      {{"/p", "-x"}, "unknown option -x"},
      {{"-x", "/PURGE"}, "unknown option -x"},
      {{"/sL", "--bogus"}, "unknown option --bogus"},
      {{"/sL", "junk"}, "unknown option junk"},
      {{"-n"}, "-n previews a purge: it goes with /p only"},
      {{"/c", "-n"}, "-n previews a purge: it goes with /p only"},
      {{"/u", "--dry-run"}, "--dry-run previews a purge: it goes with /p only"},
      {{"--export"}, "--export needs a format: csv or json"},
      {{"--export=xml"}, "unknown export format xml (csv or json)"},
      {{"--export", "csv", "/p"}, "--export cannot be used with /p"},
      {{"--export", "json", "-n", "/p"}, "--export and -n exclude each other"},
      {{"--with-passwords"}, "--with-passwords goes with --export only"},
  };
  const auto before = FilesUnder(dir.path());
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const fixture::RunResult r = fixture::RunBinary(TAV_BINARY, c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tav: " + c.error + "\n" + kHint);
    EXPECT_EQ(FilesUnder(dir.path()), before);
  }
}

TEST_F(CommandLineBinary, KnownRunsGoOn) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string shows;  // in standard output
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "  --with-passwords  With --export: passwords too.\n"},
      {{"--HELP"}, 0, " Switch:   Purpose/Usage:"},
      {{"--version"}, 0, "tav 1.01\n"},
      {{"/p", "-n"}, 0, " Dry run: no file was changed.\n"},
      {{"-n", "/p"}, 0, " Del Eted"},
      {{"--dry-run", "/p"}, 0, " Would purge 1 user(s).\n"},
      {{"/p", "--dry-run"}, 0, " Would purge 1 user(s).\n"},
      // A value switch alone never takes the "-" word after it.
      {{"/c", "-n", "/p"}, 0, " Would purge 1 user(s).\n"},
      {{"--export", "csv"}, 0, "Del Eted"},
      {{"--export=json"}, 0, "Del Eted"},
      // Outside the unattended runs the "/" switches keep their reading.
      {{"/x"}, 1, "needs a terminal"},
      {{"-x"}, 1, "needs a terminal"},
  };
  const auto before = FilesUnder(dir.path());
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const fixture::RunResult r = fixture::RunBinary(TAV_BINARY, c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    EXPECT_EQ(FilesUnder(dir.path()), before);
  }
  // The purge itself still runs from /PURGE.
  const fixture::RunResult r = fixture::RunBinary(TAV_BINARY, {"/PURGE"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(" Finished purging!  Purged 1 user(s)."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tav
