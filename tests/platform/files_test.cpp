#include "platform/files.h"

#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/errors.h"

namespace tav {
namespace {

namespace stdfs = std::filesystem;

// A fresh temporary directory per test; the current directory is restored.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tav-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    oldCwd_ = stdfs::current_path();
  }
  void TearDown() override {
    stdfs::current_path(oldCwd_);
    stdfs::remove_all(root_);
  }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }
  // Replaces an existing file, as an output stream opened like this truncates. The name does not
  // go through fs::Resolve, so tests control the case on disk.
  void Put(const std::string& rel, const std::string& bytes) {
    stdfs::create_directories(stdfs::path(P(rel)).parent_path());
    std::ofstream(P(rel), std::ios::binary) << bytes;
  }
  // Gives an empty string for a missing file too, so tests that care whether a file exists look at
  // Names or stdfs::exists.
  std::string Get(const std::string& rel) {
    std::ifstream in(P(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> Names(const std::string& rel = "") {
    std::set<std::string> out;
    for (const auto& e : stdfs::directory_iterator(rel.empty() ? root_ : P(rel)))
      out.insert(e.path().filename().string());
    return out;
  }
  // Returns 0 when f throws nothing, so a missing failure shows up as a wrong code. Exceptions
  // other than Failure pass through and fail the test.
  static int FailCode(const std::function<void()>& f) {
    try {
      f();
    } catch (const Failure& e) {
      return e.code();
    }
    return 0;
  }

  std::string root_;
  stdfs::path oldCwd_;
};

TEST_F(FilesTest, ResolveMatchesEveryComponentIgnoringCase) {
  Put("Cor/Data/USER.BBS", "u");
  Put("Cor/Data/M\xC3\xBCLLER.TXT", "m");  // MüLLER.TXT on disk
  // Both slashes separate, doubled ones count once and a trailing one is dropped. In the row with
  // the CP437 name the byte 0x81 is ü, while the disk holds the UTF-8 bytes C3 BC, so the names
  // must be brought to one encoding before they are compared.
  struct Case {
    std::string host, posix;
  } cases[] = {
      {root_ + "/cor/data/user.bbs", P("Cor/Data/USER.BBS")},
      {root_ + "\\COR\\DATA\\User.Bbs", P("Cor/Data/USER.BBS")},
      {root_ + "/Cor\\data/USER.BBS", P("Cor/Data/USER.BBS")},
      {root_ + "//cor//data//user.bbs", P("Cor/Data/USER.BBS")},
      {root_ + "/cor/data/", P("Cor/Data")},
      {root_ + "/cor/data/New.Ext", P("Cor/Data/New.Ext")},    // missing: as formed
      {root_ + "/cor/NoDir/x.bbs", P("Cor/NoDir/x.bbs")},      // nothing looked up below a gap
      {root_ + "/COR/DATA/m\x81ller.txt", P("Cor/Data/M\xC3\xBCLLER.TXT")},  // CP437 name
      {"/tmp", "/tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::Resolve(c.host), c.posix) << c.host;
}

TEST_F(FilesTest, ResolvePrefersTheExactName) {
  Put("d/a.txt", "lower");
  Put("d/A.TXT", "upper");
  EXPECT_EQ(fs::Resolve(P("D/a.txt")), P("d/a.txt"));
  EXPECT_EQ(fs::Resolve(P("D/A.TXT")), P("d/A.TXT"));
}

// Where names differ only in case, the spelling given wins, then the name
// closest to it; a drive's ".." never leaves the mapped directory.
TEST_F(FilesTest, ResolveTakesTheClosestSpellingAndStaysOnItsDrive) {
  Put("bbs/users.ext", "lower");
  Put("bbs/USERS.EXT", "upper");
  Put("bbs/Data/desc.txt", "mixed");
  Put("bbs/DATA/DESC.TXT", "upper");
  Put("drive/COR/COR.PRM", "p");
  // An escaping .. would find this file; C:\..\OUTSIDE\x must instead give a path below drive,
  // where no such file exists.
  Put("OUTSIDE/x", "outside the drive");
  setenv("TAV_DRIVE_C", P("drive").c_str(), 1);
  // users.EXT differs from users.ext in three letters and from USERS.EXT in five, so the first
  // wins. Each component is settled before the next: Data/DESC.txt stays in Data and takes
  // desc.txt, although DATA holds a DESC.TXT. On a drive .. is worked out on the text, so
  // C:\NEW\..\COR works without a NEW directory, and a .. at the root is dropped.
  struct Case {
    std::string host, posix;
  } cases[] = {
      {P("bbs/users.EXT"), P("bbs/users.ext")},
      {P("bbs/USERS.ext"), P("bbs/USERS.EXT")},
      {P("bbs/users.ext"), P("bbs/users.ext")},
      {P("bbs/Data/desc.txt"), P("bbs/Data/desc.txt")},
      {P("bbs/Data/DESC.txt"), P("bbs/Data/desc.txt")},
      {P("bbs/DATA/desc.txt"), P("bbs/DATA/DESC.TXT")},
      {"C:\\..\\OUTSIDE\\x", P("drive/OUTSIDE/x")},
      {"C:\\..\\..\\COR\\COR.PRM", P("drive/COR/COR.PRM")},
      {"C:\\COR\\..\\..\\COR\\.\\COR.PRM", P("drive/COR/COR.PRM")},
      {"C:\\NEW\\..\\COR\\COR.PRM", P("drive/COR/COR.PRM")},
      {"C:..", P("drive")},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::Resolve(c.host), c.posix) << c.host;
  unsetenv("TAV_DRIVE_C");
}

// Existence tests of names that come from a value never take the value's
// characters as wildcards, and bytes CP437 cannot hold name only themselves.
TEST_F(FilesTest, ValueCharactersAreNeverWildcards) {
  Put("USAR.BBS", "someone else's");
  Put("US*R.BBS", "literal star");
  struct Case {
    // An empty wildcards sends literal to FileExists; otherwise AnyFileMatches takes literal as
    // the fixed start of the name and only wildcards as a pattern. US?R with *.* finds nothing,
    // since no name starts with US?R, though USAR.BBS would fit if ? were a wildcard. US* matches
    // US*R.BBS by its own star, with R.BBS left for *.*.
    std::string literal, wildcards;
    bool exists;
  } cases[] = {
      {P("US?R.BBS"), "", false},
      {P("US*R.BBS"), "", true},
      {P("us*r.bbs"), "", true},
      {P("US?R"), "*.*", false},
      {P("US*"), "*.*", true},  // only US*R.BBS itself
      {cp437::ArgFromUtf8(P("US€R")), "*.*", false},
      {cp437::ArgFromUtf8(P("US€R.BBS")), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cp437::ShownName(c.literal) + " + " + c.wildcards);
    EXPECT_EQ(c.wildcards.empty() ? fs::FileExists(c.literal) : fs::AnyFileMatches(c.literal, c.wildcards),
              c.exists);
  }
  EXPECT_EQ(fs::Glob(P("US*"), "*.*"), std::vector<std::string>{P("US*R.BBS")});
  Put("US€R.BBS", "the one meant");
  EXPECT_TRUE(fs::AnyFileMatches(cp437::ArgFromUtf8(P("us€r")), "*.*"));
  EXPECT_EQ(fs::Resolve(cp437::ArgFromUtf8(P("US€R.EXT"))), P("US€R.EXT"));
  EXPECT_EQ(fs::Resolve(cp437::ArgFromUtf8(P("a☺"))), P("a☺"));
}

TEST_F(FilesTest, RelativePathsResolveAgainstTheCurrentDirectory) {
  Put("Cor/USER.BBS", "u");
  stdfs::current_path(root_);
  // A relative name stays relative in the result; USER.BBS on the next line exists only in Cor, so
  // it comes back as given.
  EXPECT_EQ(fs::Resolve("cor\\user.bbs"), "Cor/USER.BBS");
  EXPECT_EQ(fs::Resolve("USER.BBS"), "USER.BBS");
  EXPECT_TRUE(fs::FileExists("COR/User.bbs"));
  EXPECT_FALSE(fs::IsAbsolute("cor\\user.bbs"));
}

TEST_F(FilesTest, DriveLettersMapThroughTheEnvironment) {
  Put("Cor/COR.PRM", "p");
  setenv("TAV_DRIVE_C", root_.c_str(), 1);
  unsetenv("TAV_DRIVE_Q");
  EXPECT_EQ(fs::Resolve("C:\\COR\\COR.PRM"), P("Cor/COR.PRM"));
  EXPECT_EQ(fs::Resolve("c:/cor/cor.prm"), P("Cor/COR.PRM"));
  EXPECT_EQ(fs::Resolve("Q:\\tmp"), "/tmp");  // unmapped drive: the root
  EXPECT_EQ(fs::Resolve("Q:\\"), "/");
  EXPECT_TRUE(fs::FileExists("C:\\COR\\COR.PRM"));
  unsetenv("TAV_DRIVE_C");
}

// Decides on the text alone: a letter and a colon are enough, so c:x counts as absolute, while 1:x
// does not, since a drive is a letter.
TEST_F(FilesTest, IsAbsoluteTable) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"C:\\COR\\", true}, {"c:x", true}, {"/srv/bbs", true}, {"\\COR", true},
               {"COR.PRM", false},  {"cor/x", false}, {"", false},        {"1:x", false}};
  for (const auto& c : cases) EXPECT_EQ(fs::IsAbsolute(c.path), c.absolute) << c.path;
}

TEST(Wildcards, MatchIgnoringCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"ACTIVE*.BBS", "active1.bbs", true},  {"ACTIVE*.BBS", "ACTIVE.BBS", true},
      {"ACTIVE*.BBS", "ACTIVE12.BBX", false}, {"ACTIVE*.BBS", "XACTIVE1.BBS", false},
      {"USER*.*", "user.bbs", true},          {"USER*.*", "USER", true},
      {"USER*.*", "USERS.IDX.OLD", true},     {"USER*.*", "USE.BBS", false},
      {"*.*", "README", true},                {"LASTUS??.BBS", "lastus0a.bbs", true},
      {"LASTUS??.BBS", "LASTUS1.BBS", false}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},             {"*", "", true},
      {"", "", true},                         {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FilesTest, ExistsAndGlobTakeRegularFilesOnly) {
  // The two arguments join into ACTIVE*.BBS in root_; there is no directory ACTIVE.
  EXPECT_FALSE(fs::AnyFileMatches(root_ + "\\ACTIVE", "*.BBS"));
  stdfs::create_directories(P("ACTIVE2.BBS"));  // a directory is no node marker
  EXPECT_FALSE(fs::AnyFileMatches(root_ + "\\ACTIVE", "*.BBS"));
  EXPECT_FALSE(fs::FileExists(P("ACTIVE2.BBS")));
  Put("active1.bbs", "");
  EXPECT_TRUE(fs::AnyFileMatches(root_ + "\\ACTIVE", "*.BBS"));
  EXPECT_TRUE(fs::FileExists(P("ACTIVE1.BBS")));

  Put("Users/USER.BBS", "");
  Put("Users/user.ext", "");
  Put("Users/USERLOG", "");
  Put("Users/OTHER.BBS", "");
  // The order is by byte: the dot sorts before L, and capitals before small letters, so user.ext
  // comes last.
  EXPECT_EQ(fs::Glob(root_ + "/USERS/user*.*"),
            (std::vector<std::string>{P("Users/USER.BBS"), P("Users/USERLOG"), P("Users/user.ext")}));
  EXPECT_EQ(fs::Glob(root_ + "/users/other.bbs"), std::vector<std::string>{P("Users/OTHER.BBS")});
  EXPECT_TRUE(fs::Glob(root_ + "/nodir/*.*").empty());
  EXPECT_TRUE(fs::Glob(root_ + "/users/").empty());
}

TEST_F(FilesTest, OpensNeverTruncateAndCreateWhereTheyMay) {
  Put("F.DAT", "hello");
  for (fs::Mode m : {fs::Mode::kRead, fs::Mode::kWrite, fs::Mode::kReadWrite, fs::Mode::kAppend}) {
    fs::File f(P("f.dat"), m);
    // A length of 5 shows that even kWrite kept the old bytes. path() gives the name found on
    // disk, not the one asked for.
    EXPECT_EQ(f.Length(), 5);
    EXPECT_EQ(f.path(), P("F.DAT"));
  }
  EXPECT_EQ(Get("F.DAT"), "hello");

  EXPECT_EQ(FailCode([&] { fs::File(P("missing"), fs::Mode::kRead); }), int(Fail::kOpen));
  EXPECT_FALSE(fs::File::TryOpen(P("missing"), fs::Mode::kRead));
  // The system allows opening a directory for reading, so the file type has to be checked as well.
  EXPECT_EQ(FailCode([&] { fs::File(root_, fs::Mode::kRead); }), int(Fail::kOpen));  // a directory

  // New files get the name as formed, unless another case of it exists.
  { fs::File f(P("New.Txt"), fs::Mode::kWrite); }
  { fs::File f(P("NEW.TXT"), fs::Mode::kReadWrite); }
  EXPECT_EQ(Names(), (std::set<std::string>{"F.DAT", "New.Txt"}));
}

// A FIFO or a device where a host file should be is refused like a file
// that cannot be opened, and never waited on. (The test holds the FIFO open
// at both ends itself, so an open that waits would not hang it.)
TEST_F(FilesTest, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo(P("USER.EXT").c_str(), 0600), 0);
  const int both = ::open(P("USER.EXT").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(both, 0);
  // /dev/null would open without waiting in each of these modes, so only a check of the file type
  // can refuse it.
  for (const std::string& path : {P("USER.EXT"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(fs::FileExists(path));
    for (fs::Mode m : {fs::Mode::kRead, fs::Mode::kWrite, fs::Mode::kReadWrite, fs::Mode::kAppend}) {
      EXPECT_FALSE(fs::File::TryOpen(path, m));
      EXPECT_EQ(FailCode([&] { fs::File(path, m); }), int(Fail::kOpen));
    }
    EXPECT_EQ(FailCode([&] { fs::ReadAll(path); }), int(Fail::kOpen));
  }
  ::close(both);
}

TEST_F(FilesTest, ReadAtIsShortAtTheEndAndWriteAtExtends) {
  Put("R.DAT", "0123456789");
  fs::File f(P("R.DAT"), fs::Mode::kReadWrite);
  char buf[8] = {};
  // Ten bytes are there, so from offset 6 only 4 of the 8 come back. ReadAt reports that by its
  // count; ReadExact treats the same short read as a failure.
  EXPECT_EQ(f.ReadAt(6, buf, 8), 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.ReadAt(20, buf, 8), 0u);
  EXPECT_EQ(FailCode([&] { f.ReadExact(6, buf, 8); }), int(Fail::kRead));
  EXPECT_EQ(FailCode([&] { f.ReadAt(-1, buf, 1); }), int(Fail::kSeek));
  f.WriteAt(2, "ab", 2);
  f.WriteAt(12, "Z", 1);
  f.Sync();
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  // The write at 12 starts two bytes past the end, and the gap reads as zeros. The length 13 is
  // given because the text would otherwise stop at the first zero.
  EXPECT_EQ(Get("R.DAT"), std::string("01ab456789\0\0Z", 13));
}

TEST_F(FilesTest, AppendsFromTwoDescriptorsNeverOverwrite) {
  Put("D.EXT", "C!");
  fs::File a(P("d.ext"), fs::Mode::kAppend), b(P("D.EXT"), fs::Mode::kAppend);
  // Append returns where its bytes landed: 2, then 2 + 3 = 5, then 5 + 4 = 9, with an empty append
  // giving the end, 11. The second append of a goes behind b's bytes, not to where a last stopped.
  EXPECT_EQ(a.Append("aaa", 3), 2);
  EXPECT_EQ(b.Append("bbbb", 4), 5);
  EXPECT_EQ(a.Append("cc", 2), 9);
  EXPECT_EQ(b.Append("", 0), 11);
  EXPECT_EQ(Get("D.EXT"), "C!aaabbbbcc");

  fs::File rw(P("D.EXT"), fs::Mode::kReadWrite);
  EXPECT_EQ(FailCode([&] { rw.Append("x", 1); }), int(Fail::kInternal));
}

TEST_F(FilesTest, CreateExclusiveWritesTheFileOnce) {
  EXPECT_TRUE(fs::CreateExclusive(P("U.EXT"), "C!"));
  EXPECT_FALSE(fs::CreateExclusive(P("u.ext"), "XX"));  // another case counts as existing
  EXPECT_FALSE(fs::CreateExclusive(P("U.EXT")));
  EXPECT_EQ(Get("U.EXT"), "C!");
  EXPECT_TRUE(fs::CreateExclusive(P("EMPTY")));
  EXPECT_EQ(Names(), (std::set<std::string>{"U.EXT", "EMPTY"}));  // no temporary left
  struct stat st;
  ASSERT_EQ(stat(P("U.EXT").c_str(), &st), 0);
  // umask hands out the old mask only when a new one is set, so it is set and put back at once.
  // With a mask of 022 the file must have 0666 & ~022 = 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  auto first = fs::File::CreateNew(P("N.DAT"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Append("C!", 2), 0);
  EXPECT_FALSE(fs::File::CreateNew(P("n.dat")));
}

TEST_F(FilesTest, ReplaceFileKeepsTheOldAsBackupAndTheTargetsCase) {
  Put("USER.BBS", "old");
  Put("USER.U$$", "new");
  Put("USER.BAK", "stale");
  // Target and temp differ in mode so the test can see which one survives: the new content must
  // take over the target's 0664.
  chmod(P("USER.BBS").c_str(), 0664);  // shared with the BBS's group
  chmod(P("USER.U$$").c_str(), 0600);
  fs::ReplaceFile(P("user.bbs"), P("user.u$$"), P("user.bak"));
  struct stat st;
  ASSERT_EQ(stat(P("USER.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(Names(), (std::set<std::string>{"USER.BBS", "USER.BAK"}));
  EXPECT_EQ(Get("USER.BBS"), "new");
  EXPECT_EQ(Get("USER.BAK"), "old");

  // Without a backup name the old file simply goes.
  Put("USER.U$$", "newer");
  fs::ReplaceFile(P("USER.BBS"), P("USER.U$$"), "");
  EXPECT_EQ(Get("USER.BBS"), "newer");
  EXPECT_EQ(Get("USER.BAK"), "old");

  // No target yet: the temp becomes it.
  Put("X.P$$", "px");
  fs::ReplaceFile(P("X.PRG"), P("X.P$$"), P("X.BAK"));
  EXPECT_EQ(Get("X.PRG"), "px");
  EXPECT_FALSE(stdfs::exists(P("X.BAK")));
}

TEST_F(FilesTest, ReplaceFileFailureLeavesTheTarget) {
  Put("USER.BBS", "old");
  EXPECT_EQ(FailCode([&] { fs::ReplaceFile(P("USER.BBS"), P("USER.U$$"), P("USER.BAK")); }),
            int(Fail::kRename));
  EXPECT_EQ(Get("USER.BBS"), "old");
  // A temp on a path that cannot be renamed into place (a directory).
  stdfs::create_directories(P("DIR.U$$"));
  EXPECT_NE(FailCode([&] { fs::ReplaceFile(P("USER.BBS"), P("DIR.U$$"), P("USER.BAK")); }), 0);
  EXPECT_EQ(Get("USER.BBS"), "old");
}

TEST_F(FilesTest, ReadTextLinesTakesEveryLineEnd) {
  // CR, LF and CR LF each end a line. 0x1A is the DOS end-of-file mark and is dropped only at the
  // end of the text, even with a line end behind it: in \x1A\n\x1A\n the first mark has more after
  // it and stays as a line, the last one goes. With 65535 letters the CR is the last byte of a 64
  // KiB block and the LF the first of the next, and they must still count as one line end.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"a\r\n\r\nb\n\nc\r\rd", {"a", "", "b", "", "c", "", "d"}},
      {"one\r\ntwo\x1A", {"one", "two"}},
      {"one\r\n\x1A", {"one"}},
      {"one\r\n\x1A\r\n", {"one"}},
      {"a\x1A" "b\n", {"a\x1A" "b"}},  // only a final mark ends the text
      {"\n", {""}},
      {"\x1A\n\x1A\x1A" "b", {"\x1A", "\x1A\x1A" "b"}},  // marks before more text are text
      {"\x1A\r\nb", {"\x1A", "b"}},
      {"\x1A\n\x1A\n", {"\x1A"}},
      // Line ends across the reader's 64 KiB blocks.
      {std::string(65535, 'a') + "\r\nb", {std::string(65535, 'a'), "b"}},
      {std::string(65536, 'a') + "\x1A\x1A", {std::string(65536, 'a')}},
  };
  for (const auto& c : cases) {
    Put("T.TXT", c.bytes);
    EXPECT_EQ(fs::ReadTextLines(P("t.txt")), c.lines) << testing::PrintToString(c.bytes.substr(0, 40));
  }
}

// The reader keeps what the caller can use of a long line and reads past
// the rest: the next line is still the next line.
TEST_F(FilesTest, TextReaderKeepsAtMostWhatItIsAskedFor) {
  Put("T.TXT", "abcdef" + std::string(100000, 'x') + "\n" + "a" + std::string(10, ' ') + "b   c\r\nlast");
  fs::TextReader r(P("T.TXT"));
  std::string line;
  ASSERT_TRUE(r.NextLine(line, 4));
  EXPECT_EQ(line, "abcd");
  // The third argument limits runs of spaces: ten become three, and the run of three stays.
  ASSERT_TRUE(r.NextLine(line, 100, 3));
  EXPECT_EQ(line, "a   b   c");
  ASSERT_TRUE(r.NextLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(r.NextLine(line));
}

TEST_F(FilesTest, WholeFileOperations) {
  Put("A.DAT", "abc");
  EXPECT_EQ(fs::Length(P("a.dat")), 3);
  EXPECT_EQ(fs::ReadAll(P("a.dat")), "abc");
  EXPECT_EQ(FailCode([&] { fs::Length(P("none")); }), int(Fail::kOpen));
  EXPECT_EQ(FailCode([&] { fs::ReadAll(P("none")); }), int(Fail::kOpen));

  fs::Rename(P("a.dat"), P("B.DAT"));
  EXPECT_EQ(Names(), std::set<std::string>{"B.DAT"});
  EXPECT_EQ(FailCode([&] { fs::Rename(P("a.dat"), P("C.DAT")); }), int(Fail::kRename));

  EXPECT_FALSE(fs::DeleteIfExists(P("none")));
  EXPECT_FALSE(fs::DeleteIfExists(P("nodir/none")));
  EXPECT_TRUE(fs::DeleteIfExists(P("b.dat")));
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(FailCode([&] { fs::Delete(P("b.dat")); }), int(Fail::kDelete));
  Put("C.DAT", "");
  fs::Delete(P("c.dat"));
  EXPECT_TRUE(Names().empty());
  // A directory under a file's name is no file: it stays, and nothing fails.
  stdfs::create_directory(P("USER.IDX"));
  EXPECT_FALSE(fs::DeleteIfExists(P("USER.IDX")));
  EXPECT_TRUE(stdfs::is_directory(P("USER.IDX")));
}

}  // namespace
}  // namespace tav
