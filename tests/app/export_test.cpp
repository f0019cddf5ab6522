// The export run in-process: the values of every kind of column in both
// formats, passwords only on request, the busy refusal, and that it reads
// a file with leftovers of an interrupted run without repairing anything.
#include <gtest/gtest.h>

#include <map>

#include "app/export.h"
#include "maintenance/export.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "support/doubles.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using Row = std::map<std::string, std::string>;

// The fields of one CSV line (RFC 4180 quoting; the export never puts a
// line end inside a field).
std::vector<std::string> SplitCsv(std::string_view line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text, std::string_view end) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t e = text.find(end, at);
    if (e == std::string::npos) {
      out.push_back(text.substr(at) + "<no line end>");
      break;
    }
    out.push_back(text.substr(at, e - at));
    at = e + end.size();
  }
  return out;
}

uint32_t Stamp(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
  const uint32_t date = uint32_t((y - 1980) << 9 | m << 5 | d);
  const uint32_t time = uint32_t(h << 11 | min << 5 | s / 2);
  return time << 16 | date;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.store.base = dir / "USER";
    app.store.userPath = dir / "USER.BBS";
    app.tables.classTable = {{.level = 10, .name = "New"}, {.level = 30, .name = "Reg,\"x\""}};
    app.tables.languageNames = {"English ", "Deutsch ", "", "", "", "", "", ""};
    app.tables.archiverNames[0] = "None    ";
    app.tables.archiverNames[1] = "ZIP     ";
    app.tables.protocolNames[255] = "None    ";

    UserRecord a = fixture::MakeUser("J\x81rgen, \"Jo\" M\x81ller");  // CP437 ü
    a.SetCity("K\x94ln\nOst");                                      // ö, a line end byte
    a.SetAlias("back\\slash");
    a.SetPhone("555-0100");
    a.SetPassword("secret");
    a.SetStatus(1);
    a.SetLastReadSlot(7);
    a.SetPriv(30);
    a.SetLang(1);
    a.SetHelpLvl(4);
    a.SetVidMode(1);
    a.SetBits(0x80 | 0x02 | 0x20);  // RIP; not available for chat; tabs
    a.SetBits2(0x80 | 0x08 | 0x04);  // CLScr; no full-screen editor; an unlabelled bit
    a.SetFilComp(1);
    a.SetFilTran(255);
    a.SetSex(2);
    a.SetDobDay(7);
    a.SetDobMonth(3);
    a.SetDobYear(1965);
    a.SetFCall(Stamp(2024, 1, 15, 12, 0, 0));
    a.SetLCall(0);
    a.SetLPWChg(Stamp(2024, 13, 2));         // no month 13: no date
    a.SetLastFileScanDate(0x2A21);           // 2001-01-01
    a.SetExpireDate(Stamp(2024, 2, 29, 31, 0, 0));  // a leap day; hour 31 is no time
    a.SetExpireFlags(0x05);
    a.SetExpireMinutes(-5);
    a.SetExpireClass(10);
    a.SetKeys(1u << 0 | 1u << 7 | 1u << 8 | 1u << 31);
    a.SetMtxCrd(12345);
    a.SetMtxDbt(5);
    a.SetCallTot(65535);
    a.SetPCrd(-2147483647 - 1);
    a.SetScrW(132);
    a.SetExtOffset(fixture::AppendDescriptionEntry(
        dir / "USER.EXT", 7,
        std::string("First line").append(45, ' ') + "Second \x01 line" + std::string(10, '\0')));

    UserRecord b = fixture::MakeUser("Ann Example");
    b.SetStatus(2);
    b.SetPriv(10);
    b.SetExtOffset(999999);  // past the description file's end: no description
    b.SetDobDay(31);
    b.SetDobMonth(4);  // April has 30 days
    b.SetDobYear(1990);
    users = {a, b};
  }

  void Write(int recordLength = 460) {
    for (UserRecord& u : users) u.SetRecLen20(uint8_t(recordLength / 20));
    fixture::WriteUserFile(dir / "USER.BBS", users, recordLength);
  }

  int Export(std::string_view format, bool withPasswords = false) {
    output.clear();
    notes.clear();
    return RunExport(
        app, format, withPasswords, [this](std::string_view s) { output += s; },
        [this](const std::string& s) { notes.push_back(s); });
  }

  // The CSV output as rows by column name; the header is checked against
  // the column list.
  std::vector<Row> CsvRows(bool withPasswords = false) {
    const std::vector<std::string> lines = Lines(output, "\r\n");
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    const std::vector<std::string> header = SplitCsv(lines[0]);
    EXPECT_EQ(header, maint::ExportColumns(withPasswords));
    std::vector<Row> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = SplitCsv(lines[i]);
      EXPECT_EQ(f.size(), header.size()) << lines[i];
      Row r;
      for (size_t k = 0; k < f.size() && k < header.size(); ++k) r[header[k]] = f[k];
      rows.push_back(r);
    }
    return rows;
  }

  fixture::TempDir dir;
  Console con;
  ScriptedKeyboard kb;
  FakeClock clock;
  MemoryBatchConsole out;
  App app{con, kb, clock, out};
  std::vector<UserRecord> users;
  std::string output;
  std::vector<std::string> notes;
};

// Every kind of column in CSV, read back field by field.
TEST_F(ExportTest, CsvValuesOfEveryKind) {
  Write();
  ASSERT_EQ(Export("csv"), 0);
  EXPECT_TRUE(notes.empty());
  const std::vector<Row> rows = CsvRows();
  ASSERT_EQ(rows.size(), 2u);
  const Row& a = rows[0];
  const std::map<std::string, std::string> want = {
      {"Record", "1"},
      {"Name", "Jürgen, \"Jo\" Müller"},
      {"City", "Köln◙Ost"},
      {"Alias", "back\\slash"},
      {"Phone", "555-0100"},
      {"DataPhone", ""},
      {"Status", "DELETED"},
      {"LastReadSlot", "7"},
      {"Access", "Reg,\"x\""},
      {"Priv", "30"},
      {"Lang", "Deutsch"},
      {"HelpLvl", "Regular"},
      {"VidMode", "Rip"},
      {"FilComp", "ZIP"},
      {"FilTran", "None"},
      {"Sex", "Female"},
      {"DOB", "1965-03-07"},
      {"FCall", "2024-01-15T12:00:00"},
      {"LCall", ""},
      {"LPWChg", ""},
      {"LastFileScanDate", "2001-01-01"},
      {"ExpireDate", "2024-02-29"},
      {"Keys", "18AX"},
      {"ExpireByDate", "Y"},
      {"ExpireByMinutes", "N"},
      {"ExpireDemote", "Y"},
      {"ExpireHangUp", "N"},
      {"ExpireMinutes", "-5"},
      {"ExpireClass", "10"},
      {"CallTot", "65535"},
      {"MtxCrd", "123.45"},
      {"MtxDbt", "0.05"},
      {"PCrd", "-2147483648"},
      {"ScrW", "132"},
      {"HotKy", "N"},
      {"ChatA", "N"},
      {"FScRd", "N"},
      {"Nerd", "N"},
      {"Listd", "Y"},
      {"Tabs", "Y"},
      {"BadLg", "N"},
      {"IBMch", "N"},
      {"CorEd", "N"},
      {"More", "N"},
      {"UsdCr", "N"},
      {"CLScr", "Y"},
      {"Description", "First line" + std::string(45, ' ') + "Second ☺ line"},
  };
  for (const auto& [column, value] : want) {
    ASSERT_TRUE(a.count(column)) << column;
    EXPECT_EQ(a.at(column), value) << column;
  }
  EXPECT_FALSE(a.count("Password"));
  const Row& b = rows[1];
  EXPECT_EQ(b.at("Record"), "2");
  EXPECT_EQ(b.at("Status"), "PERMANENT");
  EXPECT_EQ(b.at("Description"), "");
  EXPECT_EQ(b.at("DOB"), "");  // 31 April is no date
  EXPECT_EQ(b.at("Access"), "New");
  EXPECT_EQ(b.at("ChatA"), "N");
  EXPECT_EQ(b.at("CLScr"), "Y");
  EXPECT_EQ(b.at("Keys"), "");
  // Free text is quoted, a quote in it doubled; a line end byte never
  // reaches the output as one.
  EXPECT_NE(output.find(",\"Jürgen, \"\"Jo\"\" Müller\","), std::string::npos);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3);
}

// The same values in JSON Lines: numbers bare, everything else a string,
// the quote and the backslash escaped, one object per line.
TEST_F(ExportTest, JsonLinesEscapesAndTypes) {
  Write();
  ASSERT_EQ(Export("json"), 0);
  const std::vector<std::string> lines = Lines(output, "\n");
  ASSERT_EQ(lines.size(), 2u);
  const std::string& a = lines[0];
  EXPECT_EQ(a.rfind("{\"Record\":1,\"Name\":\"Jürgen, \\\"Jo\\\" Müller\",", 0), 0u) << a;
  for (const char* piece :
       {"\"Alias\":\"back\\\\slash\"", "\"City\":\"Köln◙Ost\"", "\"MtxCrd\":123.45",
        "\"PCrd\":-2147483648", "\"LCall\":\"\"", "\"Keys\":\"18AX\"", "\"ChatA\":\"N\"",
        "\"Access\":\"Reg,\\\"x\\\"\"", "\"ExpireDate\":\"2024-02-29\""})
    EXPECT_NE(a.find(piece), std::string::npos) << piece << "\n" << a;
  EXPECT_EQ(a.back(), '}');
  EXPECT_EQ(a.find("Password"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("{\"Record\":2,\"Name\":\"Ann Example\",", 0), 0u) << lines[1];
}

// Passwords only with the switch, in either format; the column stands
// after DataPhone.
TEST_F(ExportTest, PasswordsOnlyOnRequest) {
  Write();
  for (const char* format : {"csv", "json"}) {
    ASSERT_EQ(Export(format), 0);
    EXPECT_EQ(output.find("Password"), std::string::npos) << format;
    EXPECT_EQ(output.find("secret"), std::string::npos) << format;
    ASSERT_EQ(Export(format, true), 0);
    EXPECT_NE(output.find("secret"), std::string::npos) << format;
  }
  ASSERT_EQ(Export("csv", true), 0);
  const std::vector<Row> rows = CsvRows(true);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("Password"), "secret");
  const std::vector<std::string> cols = maint::ExportColumns(true);
  EXPECT_EQ(cols[size_t(std::find(cols.begin(), cols.end(), "Password") - cols.begin()) - 1],
            "DataPhone");
}

// Records longer than 460 bytes are read at their own stride.
TEST_F(ExportTest, LongerRecordsAtTheirStride) {
  Write(500);
  ASSERT_EQ(Export("csv"), 0);
  const std::vector<Row> rows = CsvRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].at("Name"), "Ann Example");
}

// More records than one piece of output holds, and none.
TEST_F(ExportTest, ManyRecordsAndAnEmptyFile) {
  users.resize(2500, fixture::MakeUser("Same Name"));
  Write();
  ASSERT_EQ(Export("json"), 0);
  const std::vector<std::string> lines = Lines(output, "\n");
  ASSERT_EQ(lines.size(), 2500u);
  EXPECT_EQ(lines[2499].rfind("{\"Record\":2500,\"Name\":\"Same Name\",", 0), 0u);
  fixture::WriteBytes(dir / "USER.BBS", "");
  ASSERT_EQ(Export("csv"), 0);
  EXPECT_EQ(Lines(output, "\r\n").size(), 1u);  // the header alone
}

// While a whole-file operation holds the lock nothing is written.
TEST_F(ExportTest, BusyWhileAWholeFileOperationRuns) {
  Write();
  std::optional<fs::WholeFileLock> held = fs::WholeFileLock::TryTake(app.store.userPath);
  ASSERT_TRUE(held);
  EXPECT_EQ(Export("csv"), 1);
  EXPECT_EQ(output, "");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("TAV is busy with"), std::string::npos);
  held.reset();
  EXPECT_EQ(Export("csv"), 0);
}

// A leftover of an interrupted sorted save is noted, not repaired: every
// file stays as it was.
TEST_F(ExportTest, LeftoversAreNotedAndLeftAlone) {
  Write();
  fixture::WriteBytes(dir / "USER.U$$", "half a sorted save");
  const std::string user = fixture::ReadBytes(dir / "USER.BBS");
  const std::string ext = fixture::ReadBytes(dir / "USER.EXT");
  ASSERT_EQ(Export("csv"), 0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("USER.U$$ left by an interrupted sorted save"), std::string::npos)
      << notes[0];
  EXPECT_EQ(CsvRows().size(), 2u);
  EXPECT_EQ(fixture::ReadBytes(dir / "USER.U$$"), "half a sorted save");
  EXPECT_EQ(fixture::ReadBytes(dir / "USER.BBS"), user);
  EXPECT_EQ(fixture::ReadBytes(dir / "USER.EXT"), ext);
}

// Entries far apart in the description file are read one by one, with the
// same result.
TEST_F(ExportTest, DescriptionsFarApart) {
  users[1].SetExtOffset(0x7FFF0000);
  Write();
  ASSERT_EQ(Export("csv"), 0);
  const std::vector<Row> rows = CsvRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("Description"), "First line" + std::string(45, ' ') + "Second ☺ line");
  EXPECT_EQ(rows[1].at("Description"), "");
}

// Without a description file every description is empty.
TEST_F(ExportTest, NoDescriptionFile) {
  Write();
  fs::Delete(dir / "USER.EXT");
  ASSERT_EQ(Export("csv"), 0);
  const std::vector<Row> rows = CsvRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("Description"), "");
}

// The user guide's table names exactly the columns, in their order.
TEST(ExportColumns, TheUserGuideListsEveryColumnInOrder) {
  const std::string here = __FILE__;
  const std::string guide =
      fixture::ReadWholeFile(here.substr(0, here.rfind("/tests/")) + "/docs/tav.md");
  const size_t from = guide.find("## Exporting the users");
  ASSERT_NE(from, std::string::npos);
  const size_t to = guide.find("\n## ", from + 1);
  std::vector<std::string> listed;
  for (const std::string& line : Lines(guide.substr(from, to - from), "\n")) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string first = line.substr(0, line.find(" | "));
    for (size_t at = first.find('`'); at != std::string::npos; at = first.find('`', at + 1)) {
      const size_t end = first.find('`', at + 1);
      listed.push_back(first.substr(at + 1, end - at - 1));
      at = end;
    }
  }
  EXPECT_EQ(listed, maint::ExportColumns(true));
}

}  // namespace
}  // namespace tav
