// The start-up refusals, the usage text and description mode (/a), run
// through the built binary as a batch file would run it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "startup/command_line.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"
#include "userfile/user_record.h"

namespace tav {
namespace {

using fixture::ReadBytes;
using fixture::RunBinary;
using fixture::RunResult;
using fixture::WriteBytes;

const std::string kUsage =
    "\n"
    "         TAV ∙ *Corvina User Editor ∙ v1.01           \n"
    "   Edits, searches and lists the records of the BBS's \n"
    "   user file; purges, sorts and restores users, alone \n"
    "   or unattended from batch files and BBS events.     \n"
    "\n"
    " Switch:   Purpose/Usage:\n"
    " ────────  ───────────────────────────────────────────\n"
    "  /h or ?  Command line help, what you're seeing now.\n"
    "   /a##    Add description to LastUs##.BBS file.\n"
    "           Example: /a01 TEXTFILE.DES\n"
    "    /b     Mono (BW) color switch, default is color.\n"
    "    /c     [Path]file name to configuration file.\n"
    "           Example:  /cC:\\Cor\\Tav\\Tav.Cfg\n"
    "   /g###   Go to user ###.\n"
    "    /m     [Path]file name to COR.PRM file, default is\n"
    "           the CORVINA environment variable or current\n"
    "           path.  Example:  /mC:\\Cor\\Cor.Prm\n"
    "    /p     Purge the user base.\n"
    "  /sm[s]   Sort user file, see docs for m and s values.\n"
    "    /u     [Path]file name to 'USER.BBS' file, default\n"
    "           is from the Cor.Prm file or current path.\n"
    "           Example:  /uC:\\Cor\\User.Bbs\n"
    "  --help   This text, as /h.\n"
    " --version Tav's version number.\n"
    " --dry-run With /p (or -n): what the purge would do,\n"
    "           nothing changed.\n"
    "  --export csv|json: every user on standard output.\n"
    "  --with-passwords  With --export: passwords too.\n"
    "           The /s letters: see the manual page, tav(1).\n";

const std::string kNoTerminal =
    "\n  The record screen needs a terminal: standard input and output\n"
    "  must both be one.  Batch runs (/p, /s and /a) work without.\a\n";

std::string Failure(int code) {
  char b[80];
  std::snprintf(b, sizeof b, "\n  Exiting with errorlevel 1, error code = P%03d.\a\n", code);
  return b;
}

class StartupBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    spec.hostDir = dir.path() + "/";
    spec.writeLastUser = true;
    spec.users = fixture::SlottedUsers();
  }
  void Install() { fixture::WriteInstallation(dir.path(), spec); }
  // Runs tav in `cwd` (the installation by default).
  RunResult Tav(const std::vector<std::string>& args, std::string cwd = "",
                std::map<std::string, std::string> env = {}) {
    return RunBinary(TAV_BINARY, args, cwd.empty() ? dir.path() : cwd, env);
  }
  std::string Up(const std::string& s) { return UpperAscii(s); }

  fixture::TempDir dir;
  fixture::TempDir elsewhere;  // an empty working directory
  fixture::InstallSpec spec;
};

TEST_F(StartupBinary, UsageText) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"?"}, {"/h"}, {"/H"}, {"x/?y"}, {"-h"}, {"--help"}, {"/b", "/?"}}) {
    RunResult r = Tav(args, elsewhere.path());
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_EQ(r.out, kUsage) << args[0];
  }
}

TEST_F(StartupBinary, NoParameterFile) {
  RunResult r = Tav({}, elsewhere.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "\n  Environment 'CORVINA' was not found!  Use the /? command\n"
            "  switch for additional options.\a\n");
}

TEST_F(StartupBinary, ParameterFileFromEnvironmentOrSwitch) {
  Install();
  // CORVINA is upper-cased; the path is still found.
  RunResult r = Tav({}, elsewhere.path(), {{"CORVINA", dir / "cor.prm"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kNoTerminal);
  r = Tav({"-m", dir / "COR.PRM"}, elsewhere.path());
  EXPECT_EQ(r.out, kNoTerminal);
  // Found in the current directory.
  r = Tav({});
  EXPECT_EQ(r.out, kNoTerminal);
}

TEST_F(StartupBinary, MissingRequiredFiles) {
  Install();
  RunResult r = Tav({"/m" + (dir / "NONE.PRM")}, elsewhere.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Error: \"" + Up(dir / "NONE.PRM") + "\" not found!\a\n");

  std::filesystem::remove(dir / "ARCHIVER.CTL");
  r = Tav({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Error: \"" + dir / "ARCHIVER.CTL" + "\" not found!\a\n");

  Install();
  std::filesystem::remove(dir / "ACCESS.DAT");
  r = Tav({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Error: \"" + dir / "ACCESS.DAT" + "\" not found!\a\n");
}

TEST_F(StartupBinary, NotAParameterFile) {
  Install();
  std::string prm = ReadBytes(dir / "COR.PRM");
  prm[0] = 'X';
  WriteBytes(dir / "COR.PRM", prm);
  RunResult r = Tav({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\n  COR.PRM is not a valid Corvina .PRM file!\a\n");
}

TEST_F(StartupBinary, UserFileMissing) {
  Install();
  std::filesystem::remove(dir / "USER.BBS");
  RunResult r = Tav({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\n  \"" + dir / "USER.BBS" + "\" not found!  Run 'Cor -U' to create it.\a\n");
  // The user file given by /u, with ".BBS" cut off and put back.
  r = Tav({"-u", dir / "other.bbs"});
  EXPECT_EQ(r.out, "\n  \"" + Up(dir / "OTHER.BBS") + "\" not found!  Run 'Cor -U' to create it.\a\n");
}

// Without /u and without USER.BBS here, the host's user file is taken, but a
// file of its name in the current directory is preferred.
TEST_F(StartupBinary, UserFileOfTheHostsNameInTheCurrentDirectoryIsPreferred) {
  Install();
  fixture::PrmSpec prm;
  prm.systemPath = dir.path() + "/";
  prm.userFileBase = "C:\\NOWHERE\\MEMBERS";
  prm.accessFile = dir / "ACCESS";
  prm.archiverFile = dir / "ARCHIVER.CTL";
  prm.protocols = spec.protocols;
  prm.languages = spec.languages;
  fixture::WritePrm(dir / "COR.PRM", prm);
  const std::vector<std::string> useIt = {"-m", dir / "COR.PRM"};

  RunResult r = Tav(useIt, elsewhere.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\n  \"C:\\NOWHERE\\MEMBERS.BBS\" not found!  Run 'Cor -U' to create it.\a\n");

  fixture::WriteUserFile(elsewhere / "members.bbs", spec.users);
  r = Tav(useIt, elsewhere.path());
  EXPECT_EQ(r.out, kNoTerminal);
  // Description mode takes the same base: the entry goes to MEMBERS.EXT here.
  fixture::WriteTextLines(elsewhere / "DESC.TXT", {"Found here."});
  std::vector<std::string> add = useIt;
  add.insert(add.end(), {"/a01", "DESC.TXT"});
  r = Tav(add, elsewhere.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(fixture::ReadUserFile(dir / "LASTUS01.BBS")[0].ExtOffset(), 2);
  EXPECT_NE(ReadBytes(elsewhere / "MEMBERS.EXT").find("Found here."), std::string::npos);
}

TEST_F(StartupBinary, UnusableUserFiles) {
  Install();
  std::string users = ReadBytes(dir / "USER.BBS");
  struct Case {
    std::string bytes;
    std::string expect;  // part of the output
    bool namesFile = true;
  };
  std::string recLen10 = users;
  recLen10[161] = 10;
  std::string recLen0 = users;
  recLen0[161] = 0;
  std::string recLen25 = users.substr(0, 460);  // says 500 bytes, holds 460
  recLen25[161] = 25;
  const std::vector<Case> cases = {
      {recLen10, "record length of 200"},
      {users.substr(0, 100), "shorter than one record"},
      {recLen25, "shorter than one record"},
      {recLen0, Failure(202), false},
  };
  for (const Case& c : cases) {
    WriteBytes(dir / "USER.BBS", c.bytes);
    RunResult r = Tav({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    if (c.namesFile) {
      EXPECT_NE(r.out.find("USER.BBS"), std::string::npos) << r.out;
    }
    EXPECT_EQ(ReadBytes(dir / "USER.BBS"), c.bytes);
  }
}

TEST_F(StartupBinary, MalformedHostFilesEndThroughTheHandler) {
  Install();
  const std::string prm = ReadBytes(dir / "COR.PRM");
  WriteBytes(dir / "COR.PRM", prm.substr(0, 500));
  RunResult r = Tav({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Failure(30));

  fixture::PrmSpec bad;
  bad.systemPath = std::string(3000, 'x');
  WriteBytes(dir / "COR.PRM", fixture::BuildPrm(bad));
  r = Tav({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Failure(203));

  Install();
  std::vector<fixture::ClassSpec> many(50, {10, "Many"});
  fixture::WriteAccessClasses(dir / "ACCESS.DAT", many);
  r = Tav({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Failure(204));

  Install();
  fixture::WriteTextLines(dir / "ARCHIVER.CTL", std::vector<std::string>(256, "Archiver X"));
  r = Tav({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Failure(204));
}

// /p runs the unattended purge: here nobody qualifies, so every file stays.
TEST_F(StartupBinary, PurgeSwitchRunsTheUnattendedPurge) {
  Install();
  const std::string users = ReadBytes(dir / "USER.BBS");
  for (std::string sw : {"/p", "/PURGE", "-p"}) {
    RunResult r = Tav({sw});
    EXPECT_EQ(r.exitCode, 0) << sw;
    EXPECT_NE(r.out.find(" Purging:                             Reason:\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with(" No users to purge...\n")) << r.out;
  }
  EXPECT_EQ(ReadBytes(dir / "USER.BBS"), users);
  EXPECT_FALSE(std::filesystem::exists(dir / "USER.U$$"));
}

TEST_F(StartupBinary, SortSwitchWithoutAKeyLetterDoesNotSort) {
  Install();
  const std::string users = ReadBytes(dir / "USER.BBS");
  // /s without a key letter does not sort.
  RunResult r = Tav({"/sN"});
  EXPECT_EQ(r.out, kNoTerminal);
  EXPECT_EQ(ReadBytes(dir / "USER.BBS"), users);
  EXPECT_FALSE(std::filesystem::exists(dir / "USER.BAK"));
}

// The binary's /s: sorted by last name, then first name, saved with the old
// file kept as USER.BAK.
TEST_F(StartupBinary, UnattendedSortSavesTheFileSorted) {
  spec.users[1].SetName("Ann Zimmer");
  Install();
  const std::string users = ReadBytes(dir / "USER.BBS");
  RunResult r = Tav({"/sL1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("  Sorting "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 12), "  Finished!\n");
  const std::vector<UserRecord> sorted = fixture::ReadUserFile(dir / "USER.BBS");
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[1].Name().substr(0, 10), "Bob Tester");
  EXPECT_EQ(sorted[2].Name().substr(0, 10), "Ann Zimmer");
  EXPECT_EQ(ReadBytes(dir / "USER.BAK"), users);
}

// A path that begins like a switch, given as a value or standing where a
// switch should be, never starts a purge, a sort or the usage text.
TEST_F(StartupBinary, PathsAreNeverSwitches) {
  Install();
  RunResult r = Tav({"-u", "/purge/user.bbs"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\n  \"/PURGE/USER.BBS\" not found!  Run 'Cor -U' to create it.\a\n");
  r = Tav({"/u/sla/user.bbs"});
  EXPECT_EQ(r.out, "\n  \"/SLA/USER.BBS\" not found!  Run 'Cor -U' to create it.\a\n");
  r = Tav({"/m", "/sort/cor.prm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Error: \"/SORT/COR.PRM\" not found!\a\n");
  r = Tav({"/c/help/tav.cfg"});
  EXPECT_EQ(r.out, kNoTerminal);
  r = Tav({"/a01", "/purge/desc.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Error: \"/PURGE/DESC.TXT\" not found!\a\n");
  r = Tav({"/srv/pub/cor.prm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Argument \"/srv/pub/cor.prm\" not understood!  Use the /? command for help.\a\n");
  r = Tav({"/b", "/srv/pub/cor.prm", "/p"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("not understood"), std::string::npos);
}

// The detail on standard error quotes paths as the console shows them:
// control bytes as their glyphs, other characters in UTF-8.
TEST_F(StartupBinary, StandardErrorCarriesNoControlBytes) {
  const std::string odd = "x\x1b]0;T\x07m\xC3\xBCll";  // ESC ] 0 ; T BEL, then "müll"
  std::filesystem::create_directories(dir / odd);
  WriteBytes(dir / (odd + "/COR.PRM"), "C short");
  RunResult r = Tav({"/m" + dir / (odd + "/COR.PRM")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("x←]0;T•müll"), std::string::npos) << r.err;
  for (char c : r.err) EXPECT_FALSE(uint8_t(c) < 0x20 && c != '\n') << int(c);
}

// A one-part absolute path that exists is refused by name, however it would
// read as switches; switches that name nothing keep working.
TEST_F(StartupBinary, ExistingAbsolutePathIsNeverReadAsSwitches) {
  Install();
  const std::string users = ReadBytes(dir / "USER.BBS");
  for (std::string path : {"/proc", "/sbin", "/bin", "/usr", "/tmp"}) {
    RunResult r = Tav({path});
    EXPECT_EQ(r.exitCode, 1) << path;
    EXPECT_EQ(r.out, "\n  Argument \"" + path + "\" not understood!  Use the /? command for help.\a\n");
  }
  for (std::string sw : {"/p", "/PURGE"}) {
    const RunResult r = Tav({sw});
    EXPECT_EQ(r.exitCode, 0) << sw;
    EXPECT_TRUE(r.out.ends_with(" No users to purge...\n")) << sw << r.out;
  }
  EXPECT_EQ(ReadBytes(dir / "USER.BBS"), users);
  EXPECT_EQ(Tav({"/sL"}).exitCode, 0);
}

// --- description mode -----------------------------------------------------------

class DescriptionBinary : public StartupBinary {
 protected:
  // The description entry the last-caller record points at: its text.
  std::string EntryText(const std::string& lastCaller, int32_t* offset = nullptr) {
    std::vector<UserRecord> rec = fixture::ReadUserFile(lastCaller);
    EXPECT_EQ(rec.size(), 1u);
    const int32_t at = rec[0].ExtOffset();
    if (offset) *offset = at;
    const std::string ext = ReadBytes(dir / "USER.EXT");
    if (at < 2 || size_t(at) + 4 > ext.size()) return "<no entry>";
    const size_t n = uint8_t(ext[at + 2]) | uint8_t(ext[at + 3]) << 8;
    EXPECT_EQ(uint8_t(ext[at]) | uint8_t(ext[at + 1]) << 8, rec[0].LastReadSlot());
    EXPECT_EQ(ext[at + 4 + n - 1], '\0');
    return ext.substr(at + 4, n - 1);
  }
};

TEST_F(DescriptionBinary, NodeTenWritesLastUs0A) {
  Install();
  fixture::WriteUserFile(dir / "LASTUS0A.BBS", {spec.users[2]});
  WriteBytes(dir / "USER.IDX", "index");
  fixture::WriteTextLines(dir / "DESC.TXT", {"Likes chess.", "Calls at night.", "Third", "Fourth"});
  RunResult r = Tav({"/a10 DESC.TXT"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  int32_t at = 0;
  const std::string lines[] = {"Likes chess.", "Calls at night.", "Third"};
  std::string want;
  for (const std::string& l : lines) want += l + std::string(55 - l.size(), ' ');
  while (want.back() == ' ') want.pop_back();
  EXPECT_EQ(EntryText(dir / "LASTUS0A.BBS", &at), want);
  EXPECT_EQ(at, 2);  // the file was created with its header
  EXPECT_EQ(ReadBytes(dir / "USER.EXT").substr(0, 2), "C!");
  EXPECT_FALSE(std::filesystem::exists(dir / "USER.IDX"));
  // The rest of the record is as it was.
  UserRecord before = spec.users[2], after = fixture::ReadUserFile(dir / "LASTUS0A.BBS")[0];
  after.SetExtOffset(0);
  EXPECT_EQ(after.bytes, before.bytes);
}

TEST_F(DescriptionBinary, LongLineWrapsAndASecondEntryIsAppended) {
  Install();
  fixture::WriteTextLines(elsewhere / "desc.txt", {std::string(120, 'z')});
  // The file in the next argument, as an absolute POSIX path.
  RunResult r = Tav({"/a01", elsewhere / "desc.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  int32_t first = 0;
  EXPECT_EQ(EntryText(dir / "LASTUS01.BBS", &first), std::string(120, 'z'));
  fixture::WriteTextLines(elsewhere / "desc.txt", {"again"});
  r = Tav({"-a", "1", elsewhere / "desc.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  int32_t second = 0;
  EXPECT_EQ(EntryText(dir / "LASTUS01.BBS", &second), "again");
  EXPECT_EQ(second, first + 4 + 121);
}

TEST_F(DescriptionBinary, NodeZeroAndDosPaths) {
  // The parameter file names C:\COR\; drive C is the temporary directory,
  // and the installation's directory is "cor" in lower case.
  fixture::TempDir drive;
  spec.hostDir = "C:\\COR\\";
  const std::string cor = drive / "cor";
  fixture::WriteInstallation(cor, spec);
  fixture::WriteTextLines(cor + "/DESC.TXT", {"From the DOS side."});
  RunResult r = Tav({"/a0", "desc.txt"}, cor, {{"TAV_DRIVE_C", drive.path()}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<UserRecord> rec = fixture::ReadUserFile(cor + "/LASTUSER.BBS");
  EXPECT_EQ(rec[0].ExtOffset(), 2);
  EXPECT_NE(ReadBytes(cor + "/USER.EXT").find("From the DOS side."), std::string::npos);
}

TEST_F(DescriptionBinary, LoneSwitchBeforeTheFileMeansNodeZero) {
  Install();
  fixture::WriteTextLines(dir / "DESC.TXT", {"Node zero."});
  RunResult r = Tav({"/a", "DESC.TXT"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(EntryText(dir / "LASTUSER.BBS"), "Node zero.");
}

// Values keep their spelling: where names differ only in case, the one
// written is used, not an upper-cased one.
TEST_F(DescriptionBinary, PathValuesKeepTheirSpelling) {
  Install();
  fixture::WriteTextLines(dir / "DESC.TXT", {"upper"});
  std::filesystem::create_directories(dir / "Data");
  std::filesystem::create_directories(dir / "DATA");
  fixture::WriteTextLines(dir / "Data/desc.txt", {"as written"});
  fixture::WriteTextLines(dir / "DATA/DESC.TXT", {"upper-cased"});
  fixture::WriteUserFile(dir / "users.bbs", spec.users);
  fixture::AppendDescriptionEntry(dir / "users.ext", 9, "old");
  fixture::AppendDescriptionEntry(dir / "USERS.EXT", 9, "other");
  const std::string upperExt = ReadBytes(dir / "USERS.EXT");
  RunResult r = Tav({"/a01", "Data/desc.txt", "-u", "./users.bbs"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const int32_t at = fixture::ReadUserFile(dir / "LASTUS01.BBS")[0].ExtOffset();
  const std::string ext = ReadBytes(dir / "users.ext");
  ASSERT_GT(ext.size(), size_t(at) + 4);
  EXPECT_EQ(ext.substr(at + 4, 10), "as written");
  EXPECT_EQ(ReadBytes(dir / "USERS.EXT"), upperExt);
}

// FIFOs in the places of the description source and the description file:
// refused like a missing file and an unwritable one, never waited on.
TEST_F(DescriptionBinary, FifosAreRefusedNotWaitedOn) {
  Install();
  const std::string lastUs01 = ReadBytes(dir / "LASTUS01.BBS");
  ASSERT_EQ(mkfifo((dir / "FIFO.TXT").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "USER.EXT").c_str(), 0600), 0);
  fixture::WriteTextLines(dir / "DESC.TXT", {"text"});
  // Under a time limit, so a program that waits fails instead of hanging.
  auto tav = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"20", TAV_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return RunBinary("/usr/bin/timeout", all, dir.path());
  };
  RunResult r = tav({"/a01", "FIFO.TXT"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Error: \"FIFO.TXT\" not found!\a\n");
  r = tav({"/a01", "DESC.TXT"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("\n  Description not added: ", 0), 0u) << r.out;
  EXPECT_EQ(ReadBytes(dir / "LASTUS01.BBS"), lastUs01);
}

// A base whose name CP437 cannot hold names its own files, never others
// by wildcard; a glyph in it never becomes a control byte in a file name.
TEST_F(DescriptionBinary, BaseNamesItsOwnFilesWhateverItsCharacters) {
  Install();
  fixture::WriteTextLines(dir / "DESC.TXT", {"Mine."});
  fixture::WriteUserFile(dir / "USAR.BBS", spec.users);  // matches US?R
  const std::string other = ReadBytes(dir / "LASTUS01.BBS");
  // No file of that base: refused, nothing created.
  RunResult r = Tav({"/a01", "DESC.TXT", "-u", dir / "US€R"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.out.rfind("\n  Description not added: ", 0), 0u) << r.out;
  EXPECT_EQ(ReadBytes(dir / "LASTUS01.BBS"), other);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("EXT"), std::string::npos) << e.path();
  // With the base's own user file there, its own description file.
  for (std::string name : {"US€R", "a☺b"}) {
    SCOPED_TRACE(name);
    fixture::WriteUserFile(dir / (name + ".BBS"), spec.users);
    r = Tav({"/a01", "DESC.TXT", "-u", dir / (name + ".BBS")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(fixture::ReadUserFile(dir / "LASTUS01.BBS")[0].ExtOffset(), 2);
    EXPECT_NE(ReadBytes(dir / (name + ".EXT")).find("Mine."), std::string::npos);
  }
  EXPECT_FALSE(dir.Has("a\x01" "b.EXT"));
  // Messages show what CP437 cannot hold as "?".
  r = Tav({"/a01", dir / "N€.TXT"});
  EXPECT_EQ(r.out, "\n  Error: \"" + UpperAscii(dir.path()) + "/N?.TXT\" not found!\a\n");
}

TEST_F(DescriptionBinary, Refusals) {
  Install();
  fixture::WriteTextLines(dir / "DESC.TXT", {"text"});
  const std::string lastUs01 = ReadBytes(dir / "LASTUS01.BBS");
  RunResult r = Tav({"/a01"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  No file name passed!\a\n");
  r = Tav({"/a01 NOPE.TXT"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "\n  Error: \"NOPE.TXT\" not found!\a\n");
  // No last-caller file for node 7: exit 1 without a word.
  r = Tav({"/a07", "DESC.TXT"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(dir / "LASTUS01.BBS"), lastUs01);
  EXPECT_FALSE(std::filesystem::exists(dir / "USER.EXT"));
}

TEST_F(DescriptionBinary, FailedAddLeavesTheRecordAndSaysWhy) {
  Install();
  fixture::WriteTextLines(dir / "DESC.TXT", {"text"});
  UserRecord u = spec.users[1];
  u.SetExtOffset(1234);
  fixture::WriteUserFile(dir / "LASTUS01.BBS", {u});
  const std::string before = ReadBytes(dir / "LASTUS01.BBS");
  // No file of the user base exists, so there is nowhere to put the entry.
  RunResult r = Tav({"/a01", "DESC.TXT", "-u", elsewhere / "nobody"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("\n  Description not added: ", 0), 0u) << r.out;
  EXPECT_EQ(ReadBytes(dir / "LASTUS01.BBS"), before);
}

TEST_F(DescriptionBinary, EmptyDescriptionClearsTheOffset) {
  Install();
  fixture::WriteTextLines(dir / "DESC.TXT", {"   ", ""});
  UserRecord u = spec.users[1];
  u.SetExtOffset(1234);
  fixture::WriteUserFile(dir / "LASTUS01.BBS", {u});
  RunResult r = Tav({"/a01", "DESC.TXT"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(fixture::ReadUserFile(dir / "LASTUS01.BBS")[0].ExtOffset(), 0);
}

TEST(DemoBinary, DemoInstallationStartsAndTakesDescriptions) {
  fixture::TempDir dir;
  RunResult made = RunBinary(TAV_DEMO_BINARY, {dir / "demo"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string demo = dir / "demo";
  EXPECT_EQ(fixture::ReadBytes(demo + "/USER.BBS").size(), 200u * 460u);
  RunResult r = RunBinary(TAV_BINARY, {}, demo);
  EXPECT_EQ(r.out, kNoTerminal);  // everything found; only the terminal is missing
  r = RunBinary(TAV_BINARY, {"/a01", "DESC.TXT"}, demo);
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace
}  // namespace tav
