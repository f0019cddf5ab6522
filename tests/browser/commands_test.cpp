// The command table's own consistency: every command has one row, no key
// starts two commands in a mode, and each pull-down's rows follow each other
// from row 5 with hot letters of their own.
#include "browser/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tav {
namespace {

TEST(CommandTable, EveryCommandHasExactlyOneRow) {
  std::map<Command, int> rows;
  for (const CommandSpec& s : Commands()) ++rows[s.command];
  for (int c = 0; c <= int(Command::kSaveSettings); ++c)
    EXPECT_EQ(rows[Command(c)], 1) << "command " << c;
}

TEST(CommandTable, NoKeyStartsTwoCommandsInAMode) {
  for (bool restore : {false, true}) {
    std::map<int, int> uses;
    for (const CommandSpec& s : Commands())
      for (int k : restore ? s.restoreKeys : s.normalKeys)
        if (k != 0) ++uses[k];
    for (auto [k, n] : uses) EXPECT_EQ(n, 1) << "key " << k << (restore ? " (restore)" : "");
  }
}

TEST(CommandTable, PullDownRowsFollowEachOtherWithTheirOwnHotLetters) {
  for (MenuPanel panel : {MenuPanel::kConfig, MenuPanel::kFile, MenuPanel::kGlobal}) {
    int row = 5;
    std::set<char> hot;
    for (const CommandSpec* s : PullDownRows(panel)) {
      EXPECT_EQ(s->row, row++) << int(panel);
      ASSERT_LT(size_t(s->hot), s->label.size()) << s->label;
      EXPECT_TRUE(hot.insert(s->label[size_t(s->hot)]).second) << s->label;
    }
    EXPECT_GT(row, 5) << int(panel);
  }
}

}  // namespace
}  // namespace tav
