#include "startup/description_lines.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"

namespace tav {
namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(DescriptionLines, Wrapping) {
  const std::string a120(120, 'a');
  std::string seventy = std::string(49, 'x') + " " + std::string(20, 'y');  // blank at 50
  struct Case {
    std::vector<std::string> in;
    std::array<std::string, 3> want;  // trailing blanks not shown
  };
  const std::vector<Case> cases = {
      {{}, {"", "", ""}},
      {{"short"}, {"short", "", ""}},
      // One line without blanks: 55, 55 and 10.
      {{a120}, {std::string(55, 'a'), std::string(55, 'a'), std::string(10, 'a')}},
      // Broken after the blank at 50; the next line starts with what followed.
      {{seventy}, {std::string(49, 'x'), std::string(20, 'y'), ""}},
      // The pushed text goes in front of the old next line, after a blank.
      {{seventy, "second"}, {std::string(49, 'x'), std::string(20, 'y') + " second", ""}},
      // Text pushed past line 3 is dropped.
      {{"1", "2", std::string(60, 'c')}, {"1", "2", std::string(55, 'c')}},
      // Only the first three lines count.
      {{"1", "2", "3", "4"}, {"1", "2", "3"}},
      // Leading blanks of the pushed text go; trailing blanks of the kept part too.
      {{std::string(40, 'p') + "      " + std::string(20, 'q')}, {std::string(40, 'p'), std::string(20, 'q'), ""}},
  };
  for (const Case& c : cases) {
    std::array<std::string, 3> got = WrapDescription(c.in);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].size(), 55u);
      EXPECT_EQ(Trimmed(got[i]), c.want[i]) << "line " << i + 1 << " of case " << (c.in.empty() ? "" : c.in[0]);
    }
  }
}

TEST(DescriptionLines, OneLineIsWrappedIntoTwoAndTheThirdCut) {
  // r = 1: lines 1 and 2 are wrapped, line 3 takes what is left, cut at 55.
  std::string in = std::string(55, 'a') + std::string(55, 'b') + std::string(70, 'c');
  std::array<std::string, 3> got = WrapDescription({in});
  EXPECT_EQ(got[0], std::string(55, 'a'));
  EXPECT_EQ(got[1], std::string(55, 'b'));
  EXPECT_EQ(got[2], std::string(55, 'c'));
  EXPECT_EQ(JoinDescription(got).size(), 165u);
}

// The source is read only as far as it can reach the three lines; what is
// read wraps exactly as the whole file would, however long its lines and
// their runs of blanks.
TEST(DescriptionLines, BoundedReadWrapsLikeTheWholeFile) {
  fixture::TempDir dir;
  const std::string path = dir / "DESC.TXT";
  auto words = [](size_t n, size_t gap) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "word" + std::to_string(i) + std::string(gap, ' ');
    return s;
  };
  const std::string blanks(100000, ' ');
  const std::vector<std::vector<std::string>> cases = {
      {std::string(1000000, 'z')},
      {words(200, 1)},
      {words(40, 57), words(40, 3)},
      {"a" + blanks + "b" + blanks + "c", "second" + blanks, blanks + "third"},
      {std::string(54, 'x') + blanks + words(100, 1), words(30, 60), "3", "never read"},
      {blanks, blanks + "x", std::string(50, 'y') + blanks + "z"},
      {words(10, 1) + std::string(56, ' ') + words(100, 2)},
  };
  for (const auto& lines : cases) {
    fixture::WriteTextLines(path, lines);
    const std::vector<std::string> all = fs::ReadTextLines(path);
    const std::vector<std::string> read = ReadDescriptionSource(path);
    EXPECT_LE(read.size(), 3u);
    for (const std::string& l : read) EXPECT_LE(l.size(), 1000u);
    EXPECT_EQ(WrapDescription(read), WrapDescription(all)) << lines[0].substr(0, 60);
  }
}

}  // namespace
}  // namespace tav
