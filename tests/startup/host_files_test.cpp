#include "startup/host_files.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

using fixture::BuildPrm;
using fixture::PrmSpec;

// Holds names longer than the 8-character table slots (BiModemPlus, Nederlands), so that the
// cutting shows, and file bases without their extension.
PrmSpec SamplePrm() {
  PrmSpec s;
  s.systemPath = "C:\\COR\\";
  s.userFileBase = "C:\\COR\\USER";
  s.accessFile = "C:\\COR\\ACCESS";
  s.newUserPriv = 20;
  s.protocols = {"HSLink", "Kermit", "BiModemPlus"};
  s.languages = {"English", "Deutsch", "Francais", "Espanol", "Italiano", "Nederlands",
                 "Svenska", "Suomi"};
  s.newUserMsgArea = "General";
  s.newUserFileArea = "Uploads";
  s.archiverFile = "C:\\COR\\COMPRESS.CFG";
  s.tagDirectory = "D:\\BBS\\";
  s.messageAreaFile = "C:\\COR\\MAREA.DAT";
  return s;
}

// Returns 0 when f ends normally, so success and failure can be checked in the same form. An
// exception that is not a Failure passes through and fails the test.
int FailCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.code();
  }
  return 0;
}

TEST(HostParams, ReadsEveryValue) {
  PrmFile f = PrmFile::FromBytes(BuildPrm(SamplePrm()));
  ASSERT_TRUE(f.SignatureOk());
  HostParams h;
  HostTables t;
  ReadPrmBasics(f, h);
  ReadPrmUserBase(f, h);
  ReadPrmPaths(f, h);
  ReadPrmTables(f, h, t);
  // The parameter file holds ACCESS without an extension and the reader adds ".DAT"; the user file
  // base below stays as written.
  EXPECT_EQ(h.accessFile, "C:\\COR\\ACCESS.DAT");
  EXPECT_EQ(h.systemPath, "C:\\COR\\");
  EXPECT_EQ(h.userFileBase, "C:\\COR\\USER");
  EXPECT_EQ(h.newUserPriv, 20);
  EXPECT_EQ(h.newUserMsgArea, "General");
  EXPECT_EQ(h.newUserFileArea, "Uploads");
  EXPECT_EQ(h.archiverFile, "C:\\COR\\COMPRESS.CFG");
  EXPECT_EQ(h.tagDirectory, "D:\\BBS\\Dats\\");
  EXPECT_EQ(h.messageAreaFile, "C:\\COR\\MAREA.DAT");
  // Three names and then an empty one; names cut to 8.
  EXPECT_EQ(t.protocolCount, 3);
  EXPECT_EQ(t.protocolNames[0], "HSLink  ");
  EXPECT_EQ(t.protocolNames[2], "BiModemP");
  // The empty name that ends the list is stored as eight blanks but not counted, and the slot
  // after it stays empty.
  EXPECT_EQ(t.protocolNames[3], "        ");
  EXPECT_EQ(t.protocolNames[4], "");
  EXPECT_EQ(t.languageNames[5], "Nederlan");
  EXPECT_EQ(t.languageNames[7], "Suomi   ");
}

TEST(HostParams, TagDirectoryTakesTheSystemPathOnlyWhenRelative) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D:\\BBS\\", "D:\\BBS\\Dats\\"},
      {"BBS\\", "C:\\COR\\BBS\\Dats\\"},
      {"/srv/bbs/", "/srv/bbs/Dats\\"},
      {"", "C:\\COR\\Dats\\"},
  };
  for (const auto& [text, want] : cases) {
    PrmSpec s = SamplePrm();
    s.tagDirectory = text;
    HostParams h;
    PrmFile f = PrmFile::FromBytes(BuildPrm(s));
    ReadPrmBasics(f, h);
    ReadPrmPaths(f, h);
    EXPECT_EQ(h.tagDirectory, want) << text;
  }
}

// The 26 two-byte offsets start at 695 and end at 695 + 52 = 747, where the languages begin. No
// empty name ends this list, so a reader without the limit would take "English" as one more
// protocol.
TEST(HostParams, ProtocolListStopsAfter26) {
  PrmSpec s = SamplePrm();
  s.protocols.clear();
  for (int i = 0; i < 26; ++i) s.protocols.push_back("P" + std::to_string(i));
  HostParams h;
  HostTables t;
  ReadPrmTables(PrmFile::FromBytes(BuildPrm(s)), h, t);
  EXPECT_EQ(t.protocolCount, 26);
  EXPECT_EQ(t.protocolNames[25], "P25     ");
  EXPECT_EQ(t.protocolNames[26], "");
}

TEST(HostParams, BadFilesFail) {
  const std::string good = BuildPrm(SamplePrm());
  // Shorter than the header.
  EXPECT_EQ(FailCode([&] { PrmFile::FromBytes(good.substr(0, 828)); }), int(Fail::kRead));
  // A heap that is cut off before the texts end.
  EXPECT_EQ(FailCode([&] {
              HostParams h;
              // The heap starts at 1024 with the empty text, so the system path starts at 1025. A
              // file of 1030 bytes keeps five of its characters and no NUL.
              ReadPrmBasics(PrmFile::FromBytes(good.substr(0, 1030)), h);
            }),
            int(Fail::kHeap));
  // A heap base past the end of the file.
  std::string b = good;
  // The heap base is stored low byte first, so FF 7F makes it 0x7FFF = 32767.
  b[2] = char(0xFF);
  b[3] = char(0x7F);
  EXPECT_EQ(FailCode([&] {
              HostParams h;
              ReadPrmBasics(PrmFile::FromBytes(b), h);
            }),
            int(Fail::kHeap));
  // A text without its NUL within 2000 bytes, though the file goes on.
  PrmSpec s = SamplePrm();
  s.systemPath = std::string(2500, 'x');
  EXPECT_EQ(FailCode([&] {
              HostParams h;
              ReadPrmBasics(PrmFile::FromBytes(BuildPrm(s)), h);
            }),
            int(Fail::kHeap));
  s.systemPath = std::string(1999, 'x');  // 1999 characters and the NUL: fits
  HostParams h;
  ReadPrmBasics(PrmFile::FromBytes(BuildPrm(s)), h);
  EXPECT_EQ(h.systemPath.size(), 1999u);
}

// FromBytes takes a file with a wrong signature without failing, so a caller has to ask
// SignatureOk itself. The lower-case 'c' shows that case counts.
TEST(HostParams, SignatureIsTheFirstByte) {
  PrmSpec s = SamplePrm();
  for (char c : {'X', 'c', 'D', '\0'}) {
    s.signature = c;
    EXPECT_FALSE(PrmFile::FromBytes(BuildPrm(s)).SignatureOk()) << int(c);
  }
}

// --- access classes ----------------------------------------------------------

TEST(AccessClasses, TableSysopLevelAndConfiguration) {
  HostTables t;
  ConfigSettings cfg;
  ParseAccessClasses(fixture::BuildAccessClasses({{10, "Twit", 'T', 0x11},
                                                  {100, "Regular", 'R', 0x22},
                                                  {65535, "Hidden", 'H', 0x33},
                                                  {200, "SysopsAndFriends", 'S', 0x44},
                                                  {100, "Second", 'X', 0x55}},
                                                 50),
                     t, cfg);
  ASSERT_EQ(t.classTable.size(), 5u);
  // The highest level in the file is 65535, but it does not become the sysop level; the highest
  // below it, 200, does.
  EXPECT_EQ(t.sysopLevel, 200);
  EXPECT_EQ(t.classTable[3].name, "SysopsAnd");  // first 9 characters
  EXPECT_EQ(t.classTable[1].hotKey, 'R');
  EXPECT_EQ(ClassName(t, 100), "Regular");       // the first of that level
  EXPECT_EQ(ClassWordOf(t, 100), 0x55);          // the last of that level
  EXPECT_EQ(ClassName(t, 42), "");
  EXPECT_EQ(ClassWordOf(t, 42, 0x99), 0x99);     // the field stays as it was
  EXPECT_FALSE(HasClass(t, 42));
  // The configuration's level list and class count.
  EXPECT_EQ(cfg.bytes[ConfigSettings::kClassLevel + 2 * 3], 200);
  EXPECT_EQ(cfg.bytes[ConfigSettings::kClassLevel + 2 * 2], 0xFF);
  EXPECT_EQ(cfg.bytes[ConfigSettings::kClassLevel + 2 * 2 + 1], 0xFF);
  // Five classes give the last index, 4.
  EXPECT_EQ(cfg.bytes[ConfigSettings::kLastClassIndex], 4);
}

// The last index is the count minus one in 16 bits, so no classes wrap round to 0xFFFF, seen here
// as two 0xFF bytes.
TEST(AccessClasses, NoClassesGivesCountMinusOne) {
  HostTables t;
  ConfigSettings cfg;
  ParseAccessClasses(fixture::BuildAccessClasses({}), t, cfg);
  EXPECT_TRUE(t.classTable.empty());
  EXPECT_EQ(t.sysopLevel, 0);
  EXPECT_EQ(cfg.bytes[ConfigSettings::kLastClassIndex], 0xFF);
  EXPECT_EQ(cfg.bytes[ConfigSettings::kLastClassIndex + 1], 0xFF);
}

TEST(AccessClasses, BadFilesFail) {
  std::vector<fixture::ClassSpec> many;
  for (int i = 0; i < 50; ++i) many.push_back({uint16_t(i), "C" + std::to_string(i), 0, 0});
  // Two 60-byte records after the 12-byte header put the name heap at 132. With "Twit", "New" and
  // their NULs the file has 141 bytes; the patched offsets below must lie beyond that.
  const std::string good = fixture::BuildAccessClasses({{10, "Twit"}, {20, "New"}});
  auto code = [](std::string bytes) {
    return FailCode([&] {
      HostTables t;
      ConfigSettings cfg;
      ParseAccessClasses(bytes, t, cfg);
    });
  };
  EXPECT_EQ(code(fixture::BuildAccessClasses(many)), int(Fail::kTooMany));
  many.pop_back();
  EXPECT_EQ(code(fixture::BuildAccessClasses(many)), 0);  // 49 fit
  // One byte less than the 12-byte header.
  EXPECT_EQ(code(good.substr(0, 11)), int(Fail::kRead));
  // The records' start pointing past the end of the file.
  std::string b = good;
  // The start word changes from 12 to 0xF0 = 240, past the 141 bytes.
  b[4] = char(0xF0);
  EXPECT_EQ(code(b), int(Fail::kRead));
  // A record cut short.
  EXPECT_EQ(code(good.substr(0, 12 + 40)), int(Fail::kRead));
  // A name offset past the end, and a name without its NUL.
  b = good;
  // The name offset of the first record becomes 0x70 = 112, counted from the heap at 132, which
  // gives 244.
  b[12 + 4] = char(0x70);
  EXPECT_EQ(code(b), int(Fail::kHeap));
  // The byte cut off is the NUL after "New", the last name in the heap.
  EXPECT_EQ(code(good.substr(0, good.size() - 1)), int(Fail::kHeap));
  b = fixture::BuildAccessClasses({{10, std::string(100, 'n')}});
  EXPECT_EQ(code(b), int(Fail::kHeap));
  b = fixture::BuildAccessClasses({{10, std::string(79, 'n')}});
  EXPECT_EQ(code(b), 0);  // 79 characters and the NUL: within 80
}

// --- archivers -------------------------------------------------------------------

TEST(Archivers, SelectsLinesAndReverses) {
  HostTables t;
  FillFixedTables(t);
  // The comment, the DOS line and the "End Archiver" line are passed over. The remaining two are
  // stored last line first from slot 1, so ARJ comes before ZIP; slot 0 holds "None".
  ParseArchivers({"Archiver ZIP", ";Archiver ZIP", "DOS Archiver LHA", "OS2 Archiver ARJ",
                  "End Archiver"},
                 t);
  EXPECT_EQ(t.archiverCount, 2);
  EXPECT_EQ(t.archiverNames[0], "None    ");
  EXPECT_EQ(t.archiverNames[1], "ARJ     ");
  EXPECT_EQ(t.archiverNames[2], "ZIP     ");
}

TEST(Archivers, NameRules) {
  // An empty second text means that the line is not an archiver line, while eight blanks mean an
  // entry without a name. The keyword is found in either case and after other words, and the name
  // is put in upper case, cut or padded to 8.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Archiver  PKZIP204G", "PKZIP204"},
      {"   archiver rar", "RAR     "},
      {"%Archiver X", ""},
      {"Archiver", "        "},
      {"Archiver END X", ""},
      {"my os2 archiver zoo", "ZOO     "},
  };
  for (const auto& [line, want] : cases) {
    HostTables t;
    ParseArchivers({line}, t);
    if (want.empty()) {
      EXPECT_EQ(t.archiverCount, 0) << line;
    } else {
      EXPECT_EQ(t.archiverCount, 1) << line;
      EXPECT_EQ(t.archiverNames[1], want) << line;
    }
  }
}

// One archiver too many makes the whole call fail instead of being dropped.
TEST(Archivers, AtMost255) {
  std::vector<std::string> lines(255, "Archiver A");
  HostTables t;
  ParseArchivers(lines, t);
  EXPECT_EQ(t.archiverCount, 255);
  lines.push_back("Archiver B");
  EXPECT_EQ(FailCode([&] { ParseArchivers(lines, t); }), int(Fail::kTooMany));
}

TEST(Archivers, ReadsTheFileWithAnyLineEnd) {
  fixture::TempDir dir;
  for (std::string end : {"\n", "\r\n", "\r"}) {
    // Each round overwrites the same file. A line end that was not recognised would join the three
    // lines into one, which could not give two archivers.
    fixture::WriteTextLines(dir / "ARC.CTL", {"Archiver ZIP", "End Archiver", "OS2 Archiver ARJ"},
                            end);
    HostTables t;
    LoadArchivers(dir / "ARC.CTL", t);
    EXPECT_EQ(t.archiverCount, 2);
    EXPECT_EQ(t.archiverNames[1], "ARJ     ");
  }
}

TEST(Archivers, OnlyTheFirstBytesOfALineAreLookedAt) {
  // Lines of some megabytes: what lies past the cap (a parameter-file
  // text's length) is neither kept nor looked at, and the next line reads
  // as usual.
  const size_t cap = PrmFile::kMaxText;
  const std::string far(4 << 20, 'x');
  const auto padTo = [](std::string s, size_t n) { return s + std::string(n - s.size(), '-'); };
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> names;  // from entry 1 on
  };
  // The names are followed by blanks, so that what comes after is not
  // part of them.
  const std::string zip = "Archiver ZIP      ", lha = "DOS Archiver LHA      ";
  const std::vector<Case> cases = {
      {"END far out", zip + far + " END ", {"ARJ     ", "ZIP     "}},
      {"OS2 far out", lha + far + " OS2", {"ARJ     "}},
      {"END ending at the cap", padTo(zip, cap - 4) + "END " + far, {"ARJ     "}},
      {"END across the cap", padTo(zip, cap - 3) + "END " + far, {"ARJ     ", "ZIP     "}},
      {"OS2 ending at the cap", padTo(lha, cap - 3) + "OS2" + far, {"ARJ     ", "LHA     "}},
      {"ARCHIVER across the cap", padTo("OS2 ", cap - 4) + "ARCHIVER RAR", {"ARJ     "}},
  };
  fixture::TempDir dir;
  for (const Case& c : cases) {
    fixture::WriteTextLines(dir / "ARC.CTL", {c.line, "OS2 Archiver ARJ"}, "\r\n");
    HostTables t;
    LoadArchivers(dir / "ARC.CTL", t);
    ASSERT_EQ(t.archiverCount, int(c.names.size())) << c.name;
    for (size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(t.archiverNames[i + 1], c.names[i]) << c.name;
  }
}

}  // namespace
}  // namespace tav
