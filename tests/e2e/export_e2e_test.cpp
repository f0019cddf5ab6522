// The built binary's export, read back with Python's csv and json modules:
// a varied installation (code page 437 names, unknown dates, every flag set
// and clear, descriptions), both formats agreeing value for value,
// passwords only with --with-passwords, /m and /u, and every file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/cp437.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

using Expect = std::vector<std::pair<std::string, std::string>>;  // column, UTF-8 value

// Checks one CSV and one JSON Lines export against each other and against
// the expected columns and values; prints "ok N" on success.
constexpr const char* kCheck = R"PY(
import csv, json, sys
exp = json.load(open(sys.argv[1], encoding='utf-8'))
raw_csv = open(sys.argv[2], 'rb').read()
raw_json = open(sys.argv[3], 'rb').read()
n = len(exp['rows'])
# One user per line: CR LF ends every CSV line, LF every JSON line.
assert raw_csv.count(b'\r\n') == n + 1 and raw_csv.count(b'\n') == n + 1, 'csv lines'
assert raw_csv.endswith(b'\r\n'), 'csv end'
assert raw_json.count(b'\n') == n and b'\r' not in raw_json, 'json lines'
with open(sys.argv[2], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, strict=True))
header, body = rows[0], rows[1:]
assert header == exp['columns'], ('header', header)
with open(sys.argv[3], encoding='utf-8') as f:
    objs = [json.loads(line) for line in f]
assert len(body) == n and len(objs) == n, (len(body), len(objs))
for i, (r, o, e) in enumerate(zip(body, objs, exp['rows'])):
    assert list(o.keys()) == header, ('keys', i)
    d = dict(zip(header, r))
    for k in header:
        v = o[k]
        if isinstance(v, str):
            assert v == d[k], (i, k, v, d[k])
        else:
            assert isinstance(v, (int, float)) and not isinstance(v, bool), (i, k, v)
            assert float(d[k]) == v and str(d[k]).lstrip('-').replace('.', '').isdigit(), (i, k, v, d[k])
    for k, v in e.items():
        assert d[k] == v, (i, k, d[k], v)
print('ok', n)
)PY";

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

uint32_t Stamp(int y, int m, int d, int h, int min, int s) {
  return uint32_t(h << 11 | min << 5 | s / 2) << 16 | uint32_t((y - 1980) << 9 | m << 5 | d);
}

class ExportE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "python3 is not installed";
    bbs = dir / "bbs";
    std::vector<UserRecord> users;
    const std::string ext = bbs + "/USER.EXT";
    std::filesystem::create_directories(bbs);

    UserRecord sysop = fixture::MakeUser("Sysop Person");
    sysop.SetPriv(100);
    sysop.SetPassword("TOPSECRET");
    sysop.SetLastReadSlot(1);
    users.push_back(sysop);
    expected.push_back({{"Name", "Sysop Person"}, {"Access", "Sysop"}, {"Priv", "100"},
                        {"FCall", "2024-01-15T12:00:00"}, {"Description", ""}});
    passwords.push_back("TOPSECRET");

    // Code page 437 letters and line drawing, a comma and quotes, a line
    // end byte and a description over two lines.
    UserRecord cp = fixture::MakeUser("\x8Fsa \xA5\xA3\xA4" "ez");
    cp.SetCity("M\x81nchen, \"Altstadt\"");
    cp.SetAlias("\xC9\xCD\xBB box");
    cp.SetPhone("+49\n89");
    cp.SetPassword("p\x84ss, \"w\"");
    cp.SetLastReadSlot(2);
    cp.SetPriv(30);
    cp.SetLang(1);
    cp.SetSex(2);
    cp.SetDobDay(29);
    cp.SetDobMonth(2);
    cp.SetDobYear(1996);
    cp.SetExtOffset(fixture::AppendDescriptionEntry(
        ext, 2, std::string("Likes \xE1-sorting").append(55 - 15, ' ') + "and \xFB roots."));
    users.push_back(cp);
    expected.push_back({{"Name", "Åsa Ñúñez"},
                        {"City", "München, \"Altstadt\""},
                        {"Alias", "╔═╗ box"},
                        {"Phone", "+49◙89"},
                        {"Access", "Regular"},
                        {"Lang", "Deutsch"},
                        {"Sex", "Female"},
                        {"DOB", "1996-02-29"},
                        {"Description", "Likes ß-sorting" + std::string(40, ' ') + "and √ roots."}});
    passwords.push_back("päss, \"w\"");

    // Every date unknown.
    UserRecord unknown = fixture::MakeUser("Una Known");
    unknown.SetLastReadSlot(3);
    unknown.SetFCall(0);
    unknown.SetLCall(Stamp(2023, 0, 5, 10, 0, 0));  // month 0: no date
    unknown.SetLPWChg(0);
    unknown.SetLastFileScanDate(0);
    unknown.SetExpireDate(0);
    unknown.SetDobDay(0);
    unknown.SetDobMonth(5);
    unknown.SetDobYear(1970);
    users.push_back(unknown);
    expected.push_back({{"FCall", ""}, {"LCall", ""}, {"LPWChg", ""}, {"LastFileScanDate", ""},
                        {"ExpireDate", ""}, {"DOB", ""}, {"Status", ""}});
    passwords.push_back("");

    // Every flag and key set, then every one clear.
    UserRecord all = fixture::MakeUser("All Flags");
    all.SetLastReadSlot(4);
    all.SetBits(0xFF);
    all.SetBits2(0xFF);
    all.SetExpireFlags(0x0F);
    all.SetKeys(0xFFFFFFFFu);
    all.SetStatus(1);
    all.SetVidMode(1);
    all.SetLCall(Stamp(2026, 12, 31, 23, 59, 58));
    users.push_back(all);
    Expect allSet = {{"Keys", "12345678ABCDEFGHIJKLMNOPQRSTUVWX"}, {"Status", "DELETED"},
                     {"VidMode", "Rip"}, {"LCall", "2026-12-31T23:59:58"}};
    for (const char* f : {"HotKy", "FScRd", "Nerd", "Tabs", "BadLg", "IBMch", "More", "UsdCr",
                          "CLScr", "ExpireByDate", "ExpireByMinutes", "ExpireDemote",
                          "ExpireHangUp"})
      allSet.push_back({f, "Y"});
    for (const char* f : {"ChatA", "Listd", "CorEd"}) allSet.push_back({f, "N"});  // set means no
    expected.push_back(allSet);
    passwords.push_back("");

    UserRecord none = fixture::MakeUser("No Flags");
    none.SetLastReadSlot(5);
    none.SetBits(0);
    none.SetBits2(0);
    none.SetExpireFlags(0);
    none.SetKeys(0);
    none.SetStatus(2);
    none.SetHelpLvl(2);
    none.SetMtxCrd(12345);
    none.SetFilComp(1);  // the loader's archiver 1 of the standard control file: RAR
    none.SetFilTran(0);
    users.push_back(none);
    Expect noneSet = {{"Keys", ""}, {"Status", "PERMANENT"}, {"HelpLvl", "Expert"},
                      {"MtxCrd", "123.45"}, {"FilComp", "RAR"}, {"FilTran", "HSLink"}};
    for (const char* f : {"HotKy", "FScRd", "Nerd", "Tabs", "BadLg", "IBMch", "More", "UsdCr",
                          "CLScr", "ExpireByDate", "ExpireByMinutes", "ExpireDemote",
                          "ExpireHangUp"})
      noneSet.push_back({f, "N"});
    for (const char* f : {"ChatA", "Listd", "CorEd"}) noneSet.push_back({f, "Y"});
    expected.push_back(noneSet);
    passwords.push_back("");

    for (size_t i = 0; i < expected.size(); ++i)
      expected[i].insert(expected[i].begin(), {"Record", std::to_string(i + 1)});
    fixture::InstallSpec spec;
    spec.hostDir = bbs + "/";
    spec.users = users;
    fixture::WriteInstallation(bbs, spec);
    // The description file was written before the installation: keep it.
    ASSERT_TRUE(std::filesystem::exists(ext));
    std::filesystem::create_directories(dir / "elsewhere");
  }

  // The columns the export should have.
  std::vector<std::string> Columns(bool withPasswords) const {
    std::vector<std::string> c = {"Record", "Name", "Alias", "City", "Phone", "DataPhone"};
    if (withPasswords) c.push_back("Password");
    for (const char* n :
         {"Status", "LastReadSlot", "Access", "Priv", "Lang", "HelpLvl", "VidMode", "FilComp",
          "FilTran", "Sex", "DOB", "FCall", "LCall", "LPWChg", "LastFileScanDate", "Keys",
          "ExpireByDate", "ExpireByMinutes", "ExpireDemote", "ExpireHangUp", "ExpireDate",
          "ExpireMinutes", "ExpireClass", "CallTot", "CallTdy", "MsgR", "MsgW", "UpFiles",
          "UpKb", "DnFiles", "DnKb", "DnFilesToday", "DnKbToday", "MtxCrd", "MtxDbt", "PCrd",
          "PDbt", "TimeTdy", "TimeCrd", "ScrW", "ScrL", "Nulls", "MsgArea", "FilArea", "HotKy",
          "ChatA", "FScRd", "Nerd", "Listd", "Tabs", "BadLg", "IBMch", "CorEd", "More", "UsdCr",
          "CLScr", "Description"})
      c.push_back(n);
    return c;
  }

  // Runs the export from another directory; the output lands in `file`.
  fixture::RunResult Export(std::vector<std::string> args, const std::string& file) {
    fixture::RunResult r = fixture::RunBinary(TAV_BINARY, args, dir / "elsewhere");
    std::ofstream(dir / file, std::ios::binary) << r.out;
    return r;
  }

  // Python's reading of the two files against `rows` (first `count` users).
  std::string Check(const std::string& csvFile, const std::string& jsonFile, bool withPasswords,
                    size_t count) {
    std::string j = "{\"columns\": [";
    const std::vector<std::string> cols = Columns(withPasswords);
    for (size_t i = 0; i < cols.size(); ++i) j += (i ? ", " : "") + JsonString(cols[i]);
    j += "], \"rows\": [";
    for (size_t i = 0; i < count; ++i) {
      Expect e = expected[i];
      if (withPasswords) e.push_back({"Password", passwords[i]});
      j += i ? ", {" : "{";
      for (size_t k = 0; k < e.size(); ++k)
        j += (k ? ", " : "") + JsonString(e[k].first) + ": " + JsonString(e[k].second);
      j += "}";
    }
    j += "]}";
    std::ofstream(dir / "expected.json", std::ios::binary) << j;
    std::ofstream(dir / "check.py") << kCheck;
    const std::string cmd = "python3 " + fixture::ShellQuote(dir / "check.py") + " " +
                            fixture::ShellQuote(dir / "expected.json") + " " +
                            fixture::ShellQuote(dir / csvFile) + " " +
                            fixture::ShellQuote(dir / jsonFile) + " > " +
                            fixture::ShellQuote(dir / "check.out") + " 2>&1";
    std::system(cmd.c_str());
    return dir.Read("check.out");
  }

  // Every file of the installation, for the unchanged check.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(bbs))
      if (e.is_regular_file()) files[e.path().string()] = fixture::ReadWholeFile(e.path().string());
    return files;
  }

  fixture::TempDir dir;
  std::string bbs;
  std::vector<Expect> expected;
  std::vector<std::string> passwords;
};

TEST_F(ExportE2e, BothFormatsReadBackWithoutPasswords) {
  const auto before = Snapshot();
  const std::string prm = "/m" + bbs + "/COR.PRM";
  const fixture::RunResult c = Export({prm, "--export", "csv"}, "out.csv");
  ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
  EXPECT_EQ(c.err, "");
  const fixture::RunResult j = Export({"--export=json", prm}, "out.json");
  ASSERT_EQ(j.exitCode, 0) << j.out << j.err;
  EXPECT_EQ(j.err, "");
  EXPECT_EQ(Check("out.csv", "out.json", false, expected.size()), "ok 5\n");
  for (const fixture::RunResult* r : {&c, &j}) {
    EXPECT_EQ(r->out.find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(r->out.find("Password"), std::string::npos);
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ExportE2e, PasswordsOnlyWithTheSwitch) {
  const std::string prm = "/m" + bbs + "/COR.PRM";
  const fixture::RunResult c = Export({prm, "--export", "csv", "--with-passwords"}, "out.csv");
  ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
  const fixture::RunResult j = Export({"--with-passwords", "--export", "json", prm}, "out.json");
  ASSERT_EQ(j.exitCode, 0) << j.out << j.err;
  EXPECT_EQ(Check("out.csv", "out.json", true, expected.size()), "ok 5\n");
}

// /u names another user file (its description file beside it); run from
// the installation's directory with no /m, COR.PRM is found there.
TEST_F(ExportE2e, AnotherUserFileByU) {
  std::filesystem::create_directories(dir / "alt");
  fixture::WriteBytes(dir / "alt/OTHER.BBS",
                      fixture::ReadBytes(bbs + "/USER.BBS").substr(0, 2 * 460));
  fixture::WriteBytes(dir / "alt/OTHER.EXT", fixture::ReadBytes(bbs + "/USER.EXT"));
  const auto before = Snapshot();
  for (const auto& [format, file] : {std::pair{"csv", "u.csv"}, std::pair{"json", "u.json"}}) {
    const fixture::RunResult r =
        fixture::RunBinary(TAV_BINARY, {"-u", dir / "alt/OTHER", "--export", format}, bbs);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::ofstream(dir / file, std::ios::binary) << r.out;
  }
  EXPECT_EQ(Check("u.csv", "u.json", false, 2), "ok 2\n");
  EXPECT_EQ(Snapshot(), before);
}

// A start-up refusal (no user file, no parameter file) is no export of an
// empty user base: nothing reaches standard output, the text goes to
// standard error and the run fails.
TEST_F(ExportE2e, AStartUpRefusalWritesNoDataAndFails) {
  std::filesystem::remove(bbs + "/USER.BBS");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/m" + bbs + "/COR.PRM", "--export", "csv"},
        std::vector<std::string>{"/m" + bbs + "/NONE.PRM", "--export=json"}}) {
    const fixture::RunResult r = fixture::RunBinary(TAV_BINARY, args, dir / "elsewhere");
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err, "") << args[0];
  }
}

}  // namespace
}  // namespace tav
