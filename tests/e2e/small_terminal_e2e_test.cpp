// tav on an 80x24 terminal beside an 80x25 one, both in tmux on the same
// demo: every screen shows rows 1-24 cell for cell (text, colours, cursor)
// as on 25 rows, and nothing but the help page writes row 25. Ctrl-C on any
// screen, and Q or Ctrl-C on the too-small notice, end tav as SIGINT does:
// the pending record written, the terminal given back, exit code 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"

namespace tav {
namespace {

using e2e::PaneCell;
using e2e::TempDir;
using e2e::TmuxSession;

// Starts tav on a fresh demo in dir; its pid goes to tav.pid, its exit status
// to exit.txt and the terminal modes it left to stty.txt.
std::unique_ptr<TmuxSession> StartTav(const TempDir& dir, int rows) {
  // Relative paths: the two panes' demos lie in directories of different
  // name lengths, and a full log path that TAV.CFG cannot hold would show
  // as TAV.LOG in one pane and as the path in the other.
  const std::string mk =
      std::string("'") + TAV_DEMO_BINARY + "' --relative '" + (dir / "demo") + "' >/dev/null";
  if (std::system(mk.c_str()) != 0) return nullptr;
  const std::string script =
      "cd demo\nenv TERM=xterm-256color LC_ALL=C.UTF-8 sh -c 'echo $$ > ../tav.pid; exec \"$0\"' '" +
      std::string(TAV_BINARY) +
      "' 2>../tav.log\n"
      "echo \"EXIT=$?\" > ../exit.txt\n"
      "stty -a > ../stty.txt\n"
      "touch ../done\n"
      "sleep 30\n";
  return std::make_unique<TmuxSession>(dir, script, 80, rows);
}

// CP437 text of the plain screen at (row, col).
std::string Text(const std::vector<std::string>& screen, int row, int col, int len) {
  if (int(screen.size()) < row) return "";
  const std::string line = cp437::FromUtf8(screen[size_t(row - 1)]);
  if (int(line.size()) < col) return "";
  return line.substr(size_t(col - 1), size_t(len));
}

bool Shows(const std::vector<std::string>& screen, const std::string& utf8) {
  for (const std::string& row : screen)
    if (row.find(utf8) != std::string::npos) return true;
  return false;
}

bool RecordScreenDrawn(const std::vector<std::string>& s) {
  return Text(s, 2, 32, 19) == "Corvina User Editor" && Text(s, 24, 1, 1) == "└"_cp;
}

bool SameCell(const PaneCell& a, const PaneCell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold;
}

// The first of rows 1-24 where the two panes differ (text or colours), or
// 0 when they show the same.
int FirstDifferentRow(const std::vector<std::vector<PaneCell>>& a,
                      const std::vector<std::vector<PaneCell>>& b) {
  for (size_t r = 0; r < 24; ++r) {
    const std::vector<PaneCell> none;
    const auto& ra = r < a.size() ? a[r] : none;
    const auto& rb = r < b.size() ? b[r] : none;
    if (ra.size() != rb.size()) return int(r + 1);
    for (size_t c = 0; c < ra.size(); ++c)
      if (!SameCell(ra[c], rb[c])) return int(r + 1);
  }
  return 0;
}

// What tmux knows of the cursor: shown or not and, when shown, where.
std::string Cursor(TmuxSession& t) {
  const std::string flag = t.Format("#{cursor_flag}");
  return flag == "1\n" ? t.Format("#{cursor_x},#{cursor_y}") : "hidden\n";
}

struct Step {
  const char* what;
  std::vector<std::string> keys;  // tmux key names or literal words
  // Text the screen on 25 rows then shows ("!text": no longer shows);
  // empty: the screen changes.
  std::string shows;
};

// Every screen tav has, one after the other from the start on the demo.
const std::vector<Step> kWalk = {
    {"help page", {"F1"}, "HELP SCREEN"},
    {"record screen again", {"Escape"}, "!HELP SCREEN"},
    {"menu bar", {"Escape"}, "Configuration"},
    {"Configuration pull-down", {"c"}, "Color Options"},
    {"Color Options", {"c"}, "0 Mono"},
    {"Color Options closed", {"Escape"}, "!0 Mono"},
    {"Date Format", {"d"}, "MM/DD/YY"},
    {"Date Format closed", {"Escape"}, "!MM/DD/YY"},
    {"Key Labels", {"k"}, "1 Downloads"},
    {"Key Labels closed", {"Escape"}, "!1 Downloads"},
    {"Log File Name", {"l"}, "Log File Name:"},
    {"Log File Name closed", {"Escape"}, "!Log File Name:"},
    {"menu bar again", {"Escape"}, "!Color Options"},
    {"File pull-down", {"f"}, "Pack User File"},
    {"File pull-down closed", {"Escape"}, "!Pack User File"},
    {"Global pull-down", {"g"}, "Purge Settings"},
    {"Key Settings", {"k"}, "Ctl-P to process"},
    {"Key Settings closed", {"Escape"}, "!Ctl-P to process"},
    {"Purge Settings", {"p"}, "#Days"},
    {"Purge Settings closed", {"Escape"}, "!#Days"},
    {"sort box", {"s"}, "1st  Name"},
    {"sort box closed", {"Escape"}, "!1st  Name"},
    {"menu bar, Global closed", {"Escape"}, "!Purge Settings"},
    {"About box", {"a"}, "User file editor and maintenance"},
    {"About box closed", {"Escape"}, "!User file editor and maintenance"},
    {"record screen from the menu", {"Escape"}, "!Configuration"},
    {"access classes", {"a"}, "Hidden"},
    {"access classes closed", {"Escape"}, "!Hidden"},
    {"password editor", {"w"}, ""},
    {"password editor closed", {"Escape"}, ""},
    {"keys editor", {"k"}, "Key Desc:"},
    {"keys editor closed", {"Escape"}, "!Key Desc:"},
    {"flags editor", {"f"}, ""},
    {"flags editor closed", {"Escape"}, ""},
    {"expiration", {"x"}, "EXpire by:"},
    {"expiration closed", {"Escape"}, "!EXpire by:"},
    {"help levels", {"h"}, ""},
    {"help levels closed", {"Escape"}, ""},
    {"video modes", {"v"}, ""},
    {"video modes closed", {"Escape"}, ""},
    {"languages", {"l"}, ""},
    {"languages closed", {"Escape"}, ""},
    {"protocols", {"t"}, ""},
    {"protocols closed", {"Escape"}, ""},
    {"archivers", {"c"}, ""},
    {"archivers closed", {"Escape"}, ""},
    {"nulls", {"n"}, ""},
    {"nulls closed", {"Escape"}, ""},
    {"areas", {"r"}, "MsgA:"},
    {"areas closed", {"Escape"}, "!MsgA:"},
    {"field edit mode", {"e"}, ""},
    {"field editor", {"Enter"}, ""},
    {"field editor closed", {"Escape"}, ""},
    {"field edit mode closed", {"Escape"}, ""},
    {"go to a record", {"g"}, "Go to Record#"},
    {"go to closed", {"Escape"}, "!Go to Record#"},
    {"user list", {"i"}, "# Calls"},
    {"user list, next page", {"NPage"}, ""},
    {"user list closed", {"Escape"}, "!# Calls"},
    {"search", {"s"}, "Search Menu:"},
    {"search by name", {"n"}, ""},
    {"search found", {"Krause", "Enter"}, "!Search Menu:"},
    {"sort box from its key", {"C-s"}, "1st  Name"},
    {"sorted by last name", {"l"}, "!1st  Name"},
    {"menu bar for the sorted save", {"Escape"}, "Configuration"},
    {"Global with the save enabled", {"g"}, "SaVe As Sorted"},
    {"sorted save", {"v"}, ""},
    {"back on the record screen", {"Escape", "Escape"}, "!Configuration"},
    {"purge question", {"C-p"}, "Pack User File?"},
    {"purge", {"y"}, "Finished packing!"},
    {"purge message closed", {"Space"}, "!Finished packing!"},
    {"restore question", {"C-r"}, "Restore User(s)?"},
    {"restore mode", {"y"}, "RESTORE USER MODE!"},
    {"a user tagged", {"Space"}, ""},
    {"move question", {"Escape"}, "Move Tagged Users?"},
    {"restore mode ended", {"y"}, "!RESTORE USER MODE!"},
    {"next user", {"Down"}, ""},
    {"user marked deleted", {"d"}, ""},
};

class SmallTerminalE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(SmallTerminalE2e, EveryScreenShowsRowsOneToTwentyFourAsOnTwentyFiveRows) {
  TempDir dir25, dir24;
  auto tall = StartTav(dir25, 25);
  auto small = StartTav(dir24, 24);
  ASSERT_TRUE(tall && small) << "mkdemo failed";
  ASSERT_TRUE(tall->WaitFor(RecordScreenDrawn)) << tall->Dump() << dir25.Read("tav.log");
  ASSERT_TRUE(small->WaitFor(RecordScreenDrawn)) << small->Dump() << dir24.Read("tav.log");
  EXPECT_FALSE(Shows(small->Screen(), "needs a terminal")) << small->Dump();

  // The start is a step too: no keys, the record screen.
  std::vector<Step> walk = {{"record screen", {}, "Corvina User Editor"}};
  walk.insert(walk.end(), kWalk.begin(), kWalk.end());
  std::vector<std::vector<PaneCell>> before;
  for (const Step& step : walk) {
    SCOPED_TRACE(step.what);
    for (const std::string& k : step.keys) {
      tall->SendKeys(k);
      small->SendKeys(k);
      if (k == "Escape") e2e::SleepMs(100);  // a lone Esc is told by a pause
    }
    // The tall pane has taken the step...
    const bool gone = !step.shows.empty() && step.shows[0] == '!';
    const std::string text = gone ? step.shows.substr(1) : step.shows;
    const bool taken = tall->WaitFor(
        [&](const std::vector<std::string>& s) {
          if (text.empty()) return FirstDifferentRow(tall->Cells(), before) != 0;
          return Shows(s, text) != gone;
        },
        15000);
    ASSERT_TRUE(taken) << tall->Dump();
    // ... and the small one shows the same, once both have settled.
    std::vector<std::vector<PaneCell>> a, b;
    int differs = 0;
    for (int tries = 0; tries < 100; ++tries) {
      a = tall->Cells();
      b = small->Cells();
      differs = FirstDifferentRow(a, b);
      if (!differs && FirstDifferentRow(a, tall->Cells()) == 0 && Cursor(*tall) == Cursor(*small))
        break;
      e2e::SleepMs(50);
    }
    ASSERT_EQ(differs, 0) << "25 rows:\n" << tall->Dump() << "24 rows:\n" << small->Dump();
    EXPECT_EQ(Cursor(*tall), Cursor(*small));
    const std::vector<std::string> plain = tall->Screen();
    const std::string row25 = plain.size() >= 25 ? plain[24] : "";
    const bool help = std::string(step.what) == "help page";
    EXPECT_EQ(row25.find_first_not_of(' ') != std::string::npos, help)
        << "row 25 on 25 rows: \"" << row25 << "\"";
    before = a;
  }

  // Quit from the menu bar ends both as usual.
  for (TmuxSession* t : {tall.get(), small.get()}) {
    t->SendKeys("Escape");
    e2e::SleepMs(100);
    ASSERT_TRUE(t->WaitForText("Configuration")) << t->Dump();
    t->SendKeys("q");
    ASSERT_TRUE(t->WaitForFile("done")) << t->Dump();
  }
  EXPECT_EQ(dir25.Read("exit.txt"), "EXIT=0\n") << dir25.Read("tav.log");
  EXPECT_EQ(dir24.Read("exit.txt"), "EXIT=0\n") << dir24.Read("tav.log");
}

// Ctrl-C, and Q or Ctrl-C behind the too-small notice, with an edit not yet
// written: tav writes it, gives the terminal back and exits with 1.
struct InterruptCase {
  const char* name;
  std::vector<std::string> before;  // keys after the edit
  int rows;                         // the terminal's rows when the key comes
  const char* key;
};
std::ostream& operator<<(std::ostream& o, const InterruptCase& c) { return o << c.name; }

class InterruptE2e : public testing::TestWithParam<InterruptCase> {
 protected:
  void SetUp() override {
    if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // Keys (bytes 196-199) of record 0 as the file holds them.
  std::string StoredKeys() { return dir_.Read("demo/USER.BBS").substr(196, 4); }
  TempDir dir_;
};

TEST_P(InterruptE2e, EndsTavWithThePendingRecordWritten) {
  const InterruptCase& c = GetParam();
  auto tmux = StartTav(dir_, 25);
  ASSERT_TRUE(tmux) << "mkdemo failed";
  ASSERT_TRUE(tmux->WaitFor(RecordScreenDrawn)) << tmux->Dump() << dir_.Read("tav.log");
  const std::string keysBefore = StoredKeys();
  // Alt-A takes key A from the user (row 11, col 55); nothing is written yet.
  tmux->SendKeys("M-a");
  ASSERT_TRUE(tmux->WaitFor(
      [](const std::vector<std::string>& s) { return Text(s, 11, 55, 1) == "∙"_cp; }, 15000))
      << tmux->Dump();
  for (const std::string& k : c.before) tmux->SendKeys(k);
  if (c.rows < 24) {
    tmux->Resize(80, c.rows);
    ASSERT_TRUE(tmux->WaitForText("tav needs a terminal of at least 80x24")) << tmux->Dump();
    tmux->SendKeys("x");  // any other key does nothing there
    e2e::SleepMs(300);
    ASSERT_FALSE(dir_.Has("done")) << "a key other than Q or Ctrl-C ended tav";
  } else {
    e2e::SleepMs(300);
  }
  ASSERT_EQ(StoredKeys(), keysBefore) << "written before the key";
  tmux->SendKeys(c.key);
  ASSERT_TRUE(tmux->WaitForFile("done")) << tmux->Dump();

  EXPECT_EQ(dir_.Read("exit.txt"), "EXIT=1\n") << dir_.Read("tav.log");
  std::string want = keysBefore;
  want[1] = char(uint8_t(want[1]) & ~1);  // key A is bit 8
  EXPECT_EQ(StoredKeys(), want) << "the pending edit was not written back";
  const std::string stty = dir_.Read("stty.txt");
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(tmux->Format("#{cursor_flag}"), "1\n");
  EXPECT_EQ(tmux->Format("#{alternate_on}"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, InterruptE2e,
    testing::Values(InterruptCase{"CtrlCOnTheRecordScreen", {}, 25, "C-c"},
                    InterruptCase{"CtrlCInTheFieldEditor", {"e", "Enter"}, 25, "C-c"},
                    InterruptCase{"CtrlCOnTheTooSmallNotice", {}, 23, "C-c"},
                    InterruptCase{"QOnTheTooSmallNotice", {}, 20, "q"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tav
