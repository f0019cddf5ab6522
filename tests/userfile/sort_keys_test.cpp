// The sort key table: each letter selects its key, no other character
// selects one.
#include "userfile/sort_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace tav {
namespace {

TEST(SortKeyOfLetter, FifteenLettersSelectTheirKeysAndNothingElseDoes) {
  const std::string letters = "N1LACPTFMBIS#DU";
  ASSERT_EQ(kSortKeyCount, int(letters.size()));
  for (size_t i = 0; i < letters.size(); ++i)
    EXPECT_EQ(SortKeyOfLetter(letters[i]), int(i)) << letters[i];
  for (char c : std::string("XZ?0 nl\x1b") + '\0') EXPECT_EQ(SortKeyOfLetter(c), -1) << int(c);
}

}  // namespace
}  // namespace tav
