#include "startup/description_lines.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tav
