// The demo writer, tav-demo, as someone trying tav meets it: the
// installation it writes is found from any directory, a copy of a
// --relative one works on its own files, and it never writes over a
// directory that holds anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

namespace fsys = std::filesystem;
using fixture::ReadBytes;
using fixture::RunBinary;
using fixture::RunResult;

// Every file under dir (by its path relative to dir) with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fsys::directory_entry& e : fsys::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fsys::relative(e.path(), dir).string()] = ReadBytes(e.path());
  return files;
}

// Started in another directory, through /m or CORVINA, tav works on the
// demo's own files: the sort and the purge rewrite its user file, the purge
// clears its last-read pointers and logs in it, and nothing lands where
// tav was started.
TEST(DemoWriter, TavFindsTheDemoFromAnyDirectory) {
  fixture::TempDir t;
  const std::string demo = t / "a b";  // an empty directory is fine
  fsys::create_directory(demo);
  const RunResult made = RunBinary(TAV_DEMO_BINARY, {demo}, t.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.out.find("tav /m '" + demo + "/COR.PRM'"), std::string::npos) << made.out;
  const std::string elsewhere = t / "elsewhere";
  fsys::create_directory(elsewhere);

  const RunResult sorted = RunBinary(TAV_BINARY, {"/m", demo + "/COR.PRM", "/sL"}, elsewhere);
  EXPECT_EQ(sorted.exitCode, 0) << sorted.out << sorted.err;
  EXPECT_TRUE(fsys::exists(demo + "/USER.BAK"));

  const std::string lastRead = ReadBytes(demo + "/MSG/GENERAL/LASTREAD.BBS");
  const RunResult purged = RunBinary(TAV_BINARY, {"/p"}, elsewhere, {{"CORVINA", demo + "/COR.PRM"}});
  EXPECT_EQ(purged.exitCode, 0) << purged.out << purged.err;
  EXPECT_NE(purged.out.find(" Finished purging!  Purged "), std::string::npos) << purged.out;
  EXPECT_NE(ReadBytes(demo + "/MSG/GENERAL/LASTREAD.BBS"), lastRead);
  // TAV.CFG holds 52 characters of the log's name: a longer full path
  // (a long temporary directory) leaves it in the directory tav starts in.
  const std::string log = demo + "/TAV.LOG";
  if (log.size() <= 52) {
    EXPECT_NE(ReadBytes(log).find("End, purged"), std::string::npos);
    EXPECT_TRUE(fsys::is_empty(elsewhere));
  } else {
    EXPECT_NE(made.out.find("The log's full path is longer than TAV.CFG holds"), std::string::npos);
    EXPECT_NE(ReadBytes(elsewhere + "/TAV.LOG").find("End, purged"), std::string::npos);
  }
}

TEST(DemoWriter, ACopyOfARelativeDemoWorksOnItsOwnFiles) {
  fixture::TempDir t;
  const RunResult made = RunBinary(TAV_DEMO_BINARY, {"--relative", t / "pristine"}, t.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::map<std::string, std::string> pristine = FilesUnder(t / "pristine");
  fsys::copy(t / "pristine", t / "copy", fsys::copy_options::recursive);

  const RunResult purged = RunBinary(TAV_BINARY, {"/p"}, t / "copy");
  EXPECT_EQ(purged.exitCode, 0) << purged.out << purged.err;
  EXPECT_NE(ReadBytes(t / "copy/TAV.LOG").find("End, purged"), std::string::npos);
  EXPECT_NE(FilesUnder(t / "copy"), pristine);
  EXPECT_EQ(FilesUnder(t / "pristine"), pristine);
}

struct DemoCommand {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the scratch directory
  const char* before;             // "" nothing; "dir": DIR with a file in it; "file": DIR a file
  int exitCode;
  const char* says;  // on standard output for 0, else on standard error
};

// Refused: nothing is written, and what was there stays as it was.
TEST(DemoWriter, RefusesWhatItCannotWriteSafelyAndWritesNothing) {
  const DemoCommand kCases[] = {
      {"a directory that holds a file", {"@/DIR"}, "dir", 1, "is not empty"},
      {"a file", {"@/DIR"}, "file", 1, "is not a directory"},
      {"a character outside code page 437", {"@/демо"}, "", 1, "cannot be written in a parameter file"},
      {"a backslash", {"@/a\\b"}, "", 1, "cannot be written in a parameter file"},
      {"no directory", {}, "", 2, "usage: tav-demo [--relative] DIR"},
      {"two directories", {"@/a", "@/b"}, "", 2, "usage: tav-demo [--relative] DIR"},
      {"an unknown option", {"--bogus", "@/DIR"}, "", 2, "usage: tav-demo [--relative] DIR"},
      {"the usage line asked for", {"--help"}, "", 0, "usage: tav-demo [--relative] DIR"},
  };
  for (const DemoCommand& c : kCases) {
    fixture::TempDir t;
    if (std::string(c.before) == "dir") {
      fsys::create_directory(t / "DIR");
      fixture::WriteBytes(t / "DIR/KEEP.ME", "mine");
    } else if (std::string(c.before) == "file") {
      fixture::WriteBytes(t / "DIR", "mine");
    }
    const std::map<std::string, std::string> before = FilesUnder(t.path());
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? t.path() + a.substr(1) : a);
    const RunResult r = RunBinary(TAV_DEMO_BINARY, args, t.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_NE((c.exitCode == 0 ? r.out : r.err).find(c.says), std::string::npos)
        << c.what << ":\n" << r.out << r.err;
    EXPECT_EQ(FilesUnder(t.path()), before) << c.what;
    EXPECT_EQ(std::distance(fsys::directory_iterator(t.path()), fsys::directory_iterator()),
              std::string(c.before).empty() ? 0 : 1)
        << c.what;
  }
}

}  // namespace
}  // namespace tav
