// tav itself on a demo installation in tmux: the record screen with its
// colours, PgDn, the menu bar by Esc, Quit, and the terminal given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"

namespace tav {
namespace {

using e2e::PaneCell;
using e2e::TempDir;
using e2e::TmuxSession;

struct TermCase {
  const char* term;
  bool sixteen;  // bright colours as colours 8-15, else bold
};
std::ostream& operator<<(std::ostream& o, const TermCase& c) { return o << "TERM=" << c.term; }

class TavE2e : public testing::TestWithParam<TermCase> {
 protected:
  void SetUp() override {
    if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    std::string mk = std::string("'") + TAV_DEMO_BINARY + "' '" + (dir_ / "demo") + "' >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0) << "tav-demo failed";
    std::string script = std::string("cd demo\nenv TERM=") + GetParam().term + " LC_ALL=C.UTF-8 '" +
                         TAV_BINARY + "' 2>../tav.log\n" +
                         "echo \"EXIT=$?\" > ../exit.txt\n"
                         "stty -a > ../stty.txt\n"
                         "touch ../done\n"
                         "sleep 30\n";
    tmux_ = std::make_unique<TmuxSession>(dir_, script);
  }
  void TearDown() override { tmux_.reset(); }

  // CP437 text of the plain screen at (row, col), one byte per column.
  std::string Text(const std::vector<std::string>& screen, int row, int col, int len) {
    if (int(screen.size()) < row) return "";
    std::string line = cp437::FromUtf8(screen[row - 1]);
    if (int(line.size()) < col) return "";
    return line.substr(col - 1, len);
  }
  // Expects a cell to show the DOS colour fg on bg as this terminal does.
  void ExpectColour(const std::vector<std::vector<PaneCell>>& cells, int row, int col, int dosFg,
                    int dosBg, const char* what) {
    ASSERT_GE(int(cells.size()), row) << what;
    ASSERT_GE(int(cells[row - 1].size()), col) << what;
    const PaneCell& c = cells[row - 1][col - 1];
    auto ansi = [](int d) { return (d & 0b1010) | ((d & 1) << 2) | ((d & 4) >> 2); };
    int wantFg = GetParam().sixteen ? ansi(dosFg) : ansi(dosFg & 7);
    int fg = c.fg == -1 ? 7 : c.fg;  // tmux's default is white here
    int bg = c.bg == -1 ? 0 : c.bg;
    EXPECT_EQ(fg, wantFg) << what;
    EXPECT_EQ(bg, ansi(dosBg)) << what;
    if (!GetParam().sixteen) {
      EXPECT_EQ(c.bold, dosFg >= 8) << what;
    }
  }

  TempDir dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_P(TavE2e, RecordScreenPgDnMenuAndQuit) {
  std::vector<std::string> s;
  ASSERT_TRUE(tmux_->WaitFor(
      // The bottom frame row is drawn last: until it shows, the capture may
      // have caught the screen half drawn.
      [&](const std::vector<std::string>& scr) {
        return Text(scr, 2, 32, 19) == "Corvina User Editor" && Text(scr, 24, 1, 1) == "└"_cp;
      },
      20000, &s))
      << tmux_->Dump() << dir_.Read("tav.log");
  EXPECT_EQ(Text(s, 1, 1, 3), "┌──"_cp);
  EXPECT_EQ(Text(s, 2, 3, 5), "  TAV");
  EXPECT_EQ(Text(s, 2, 56, 6), "Record");
  EXPECT_EQ(Text(s, 2, 63, 5), "    1");
  EXPECT_EQ(Text(s, 2, 69, 2), "of");
  const int count = std::atoi(Text(s, 2, 72, 5).c_str());
  ASSERT_GT(count, 0);
  EXPECT_EQ(Text(s, 4, 39, 9), "  PassWd:");
  EXPECT_EQ(Text(s, 22, 3, 6), "Access");

  // The demo runs in Color2: frame yellow on blue, title row yellow on red,
  // the record number bright white, values yellow on black.
  auto cells = tmux_->Cells();
  ExpectColour(cells, 1, 1, 14, 1, "frame");
  ExpectColour(cells, 2, 5, 14, 4, "title text");
  ExpectColour(cells, 2, 67, 15, 4, "record number");
  ExpectColour(cells, 4, 3, 14, 0, "name value");
  ExpectColour(cells, 4, 41, 14, 1, "label");
  ExpectColour(cells, 4, 45, 11, 1, "hot letter W");

  tmux_->SendKeys("NPage");
  const std::string want = count >= 11 ? "   11" : Text(s, 2, 72, 5);
  EXPECT_TRUE(tmux_->WaitFor([&](const std::vector<std::string>& scr) { return Text(scr, 2, 63, 5) == want; },
                             15000, &s))
      << tmux_->Dump();

  tmux_->SendKeys("Escape");
  e2e::SleepMs(100);
  EXPECT_TRUE(tmux_->WaitFor(
      [&](const std::vector<std::string>& scr) { return Text(scr, 3, 69, 4) == "Quit"; }, 15000, &s))
      << tmux_->Dump();

  tmux_->SendKeys("Enter");
  ASSERT_TRUE(tmux_->WaitForFile("done")) << tmux_->Dump();
  EXPECT_EQ(dir_.Read("exit.txt"), "EXIT=0\n") << dir_.Read("tav.log");
  std::string stty = dir_.Read("stty.txt");
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(Terms, TavE2e,
                         testing::Values(TermCase{"xterm-256color", true}, TermCase{"xterm", false}),
                         [](const auto& info) { return std::string(info.param.sixteen ? "xterm256" : "xterm"); });

}  // namespace
}  // namespace tav
