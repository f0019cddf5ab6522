// The README shows the record screen of the demo as text. It is the
// program's own screen: this test takes it from tav in tmux and fails when
// the README's copy differs; tools/capture_readme.sh runs it with
// TAV_UPDATE_README=1 to write the copy instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/tmux_session.h"

namespace tav {
namespace {

const char* const kBegin = "<!-- record screen capture:";
const char* const kEnd = "<!-- end of capture -->";

std::string ReadmePath() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md")
      .string();
}

// The demo's first record screen as plain text: trailing blanks and empty
// rows at the bottom dropped.
std::string CaptureRecordScreen() {
  e2e::TempDir dir;
  const std::string mk = std::string("'") + TAV_DEMO_BINARY + "' '" + (dir / "demo") + "' >/dev/null";
  EXPECT_EQ(std::system(mk.c_str()), 0) << "tav-demo failed";
  e2e::TmuxSession tmux(dir, std::string("cd demo\nenv TERM=xterm-256color LC_ALL=C.UTF-8 '") +
                                 TAV_BINARY + "'\nsleep 30\n");
  std::vector<std::string> screen;
  EXPECT_TRUE(tmux.WaitFor(
      [](const std::vector<std::string>& s) {
        for (const std::string& row : s)
          if (row.find("Lang LIst Nulls") != std::string::npos) return true;
        return false;
      },
      20000, &screen))
      << tmux.Dump();
  std::string text;
  for (std::string row : screen) {
    row.erase(row.find_last_not_of(' ') + 1);
    text += row + "\n";
  }
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
  return text;
}

TEST(ReadmeCapture, RecordScreenOfTheDemoIsTheProgramsOwn) {
  if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  std::ifstream in(ReadmePath(), std::ios::binary);
  ASSERT_TRUE(in) << ReadmePath();
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string readme = buf.str();

  // The block: the marker line, a fence line, the screen, a fence line, the
  // end marker.
  const size_t marker = readme.find(kBegin);
  ASSERT_NE(marker, std::string::npos) << "README.md has no capture marker";
  const size_t open = readme.find("```\n", marker);
  const size_t end = readme.find(kEnd, marker);
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const size_t first = open + 4;
  const size_t close = readme.rfind("```\n", end);
  ASSERT_GT(close, open) << "the capture block has no closing fence";

  const std::string screen = CaptureRecordScreen();
  if (const char* update = std::getenv("TAV_UPDATE_README"); update && *update) {
    std::ofstream out(ReadmePath(), std::ios::binary | std::ios::trunc);
    out << readme.substr(0, first) << screen << readme.substr(close);
    ASSERT_TRUE(out.good()) << "writing " << ReadmePath();
    return;
  }
  EXPECT_EQ(readme.substr(first, close - first), screen)
      << "README.md's record screen is not the program's: run tools/capture_readme.sh";
}

}  // namespace
}  // namespace tav
