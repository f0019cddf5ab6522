// The command table's own consistency: every command has one row and an
// action, no key starts two commands in a mode, each pull-down's rows follow
// each other from row 5 with hot letters of their own, and the legend's
// words stand apart and name their commands' keys. Then what RunCommand
// reports for the commands whose result is more than "ran".
#include "browser/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "screen/input.h"
#include "support/screen_fixture.h"

namespace tav {
namespace {

TEST(CommandTable, EveryCommandHasExactlyOneRowWithAnAction) {
  std::map<Command, int> rows;
  for (const CommandSpec& s : Commands()) {
    ++rows[s.command];
    EXPECT_NE(s.action, nullptr) << "command " << int(s.command);
  }
  for (int c = 0; c <= int(Command::kSaveSettings); ++c)
    EXPECT_EQ(rows[Command(c)], 1) << "command " << c;
}

// A legend word's hot characters are the key that starts its command on the
// record screen: a letter, or F1.
std::optional<Command> CommandOfHotText(std::string_view hot) {
  if (hot == "F1") return CommandForKey(ExtKey(key::kF1), false);
  if (hot.size() != 1) return std::nullopt;
  return CommandForKey(uint8_t(UpperChar(hot[0])), false);
}

TEST(CommandTable, LegendWordsStandApartOnTheirRowsAndNameTheirKeys) {
  std::map<int, std::vector<const CommandSpec*>> rows;
  for (const CommandSpec& s : Commands()) {
    const LegendWord& w = s.legend;
    if (w.row == 0) continue;
    rows[w.row].push_back(&s);
    ASSERT_LE(size_t(w.hot + w.hotLength), w.word.size()) << w.word;
    EXPECT_EQ(CommandOfHotText(w.word.substr(size_t(w.hot), size_t(w.hotLength))), s.command)
        << w.word;
  }
  ASSERT_EQ(rows.size(), 2u);
  for (auto& [row, words] : rows) {
    EXPECT_TRUE(row == 22 || row == 23) << row;
    std::sort(words.begin(), words.end(), [](const CommandSpec* a, const CommandSpec* b) {
      return a->legend.col < b->legend.col;
    });
    EXPECT_GE(words.front()->legend.col, 3);
    for (size_t i = 1; i < words.size(); ++i) {
      const LegendWord& before = words[i - 1]->legend;
      EXPECT_LT(before.col + int(before.word.size()), words[i]->legend.col)
          << before.word << " runs into " << words[i]->legend.word;
    }
    const LegendWord& last = words.back()->legend;
    EXPECT_LE(last.col + int(last.word.size()) - 1, 57) << "the left pane ends at column 58";
  }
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

// What a command reports decides what its caller does next: a key or row
// repaints the values the result names, a File row closes the menus only
// after a run, and the loop ends on Quit.
TEST(RunCommand, ResultsSayRanDeclinedOrQuitAndWhatToRepaint) {
  struct Case {
    Command command;
    EntryPoint from;
    std::vector<std::string> keys;
    CommandResult::Outcome outcome;
    std::optional<Region> repaint;
  };
  using enum CommandResult::Outcome;
  const std::string esc = "\x1b";
  const std::vector<Case> cases = {
      {Command::kAppend, EntryPoint::kKey, {"N"}, kDeclined, std::nullopt},
      {Command::kAppend, EntryPoint::kRow, {"Y"}, kRan, Region::kAll},
      {Command::kPurge, EntryPoint::kKey, {"N"}, kDeclined, std::nullopt},
      {Command::kRestoreMode, EntryPoint::kKey, {"N"}, kDeclined, std::nullopt},
      // Esc in the sort dialog keeps the sort, and the screen is repainted.
      {Command::kSort, EntryPoint::kKey, {esc}, kRan, Region::kAll},
      {Command::kSort, EntryPoint::kRow, {esc}, kRan, Region::kRows6Down},
      // Not available without a sorted view.
      {Command::kSaveSorted, EntryPoint::kRow, {}, kDeclined, std::nullopt},
      {Command::kMenu, EntryPoint::kKey, {esc}, kRan, std::nullopt},
      {Command::kMenu, EntryPoint::kKey, {"Q"}, kQuit, std::nullopt},
      {Command::kNextRecord, EntryPoint::kKey, {}, kRan, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(int(c.command)) +
                 (c.from == EntryPoint::kRow ? " from its row" : " from its key"));
    test::ScreenFixture fx;
    for (const std::string& k : c.keys) fx.kb.Push(k);
    fx.kb.dryPollLimit = 10'000;
    const CommandResult r = RunCommand(fx.app, c.command, c.from);
    EXPECT_EQ(r.outcome(), c.outcome);
    EXPECT_EQ(r.repaint(), c.repaint);
    EXPECT_EQ(fx.kb.Remaining(), 0u);
  }
}

}  // namespace
}  // namespace tav
