#include "browser/legend.h"

#include <algorithm>
#include <string>
#include <vector>

#include "browser/commands.h"
#include "screen/colors.h"

namespace tav {

namespace {

constexpr int kFirstColumn = 3;
constexpr int kLegendRows[] = {22, 23};

// The table's legend words of one row, left to right.
std::vector<const CommandSpec*> WordsOf(int row) {
  std::vector<const CommandSpec*> words;
  for (const CommandSpec& s : Commands())
    if (s.legend.row == row) words.push_back(&s);
  std::sort(words.begin(), words.end(), [](const CommandSpec* a, const CommandSpec* b) {
    return a->legend.col < b->legend.col;
  });
  return words;
}

int EndColumn(const LegendWord& w) { return w.col + int(w.word.size()); }  // one past

// A row's text from column 3 with blanks between its words, and which of
// its columns are hot.
struct LegendLine {
  std::string text;
  std::vector<bool> hot;  // by index into text
};

LegendLine LineOf(int row) {
  LegendLine line;
  for (const CommandSpec* s : WordsOf(row)) {
    const LegendWord& w = s->legend;
    const size_t at = size_t(w.col - kFirstColumn);
    line.text.resize(at, ' ');
    line.text += w.word;
    line.hot.resize(line.text.size(), false);
    for (int i = 0; i < w.hotLength; ++i) line.hot[at + size_t(w.hot + i)] = true;
  }
  return line;
}

// Restore mode offers a command when the command has a key there.
bool OfferedInRestoreMode(const CommandSpec& s) {
  return s.restoreKeys[0] != 0 || s.restoreKeys[1] != 0;
}

}  // namespace

void PaintLegend(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  for (int row : kLegendRows) {
    const LegendLine line = LineOf(row);
    con.GotoXY(row, kFirstColumn);
    con.SetBg(c.legendBg);
    for (size_t i = 0; i < line.text.size(); ++i) {
      con.SetFg(line.hot[i] ? c.legendHotFg : c.legendFg);
      con.Print(line.text.substr(i, 1));
    }
  }
  con.SetColors(c.textFg, c.screenBg);
}

void GreyLegendForRestoreMode(App& app) {
  if (app.browser.legendGreyed) return;
  app.browser.legendGreyed = true;
  Console& con = app.con;
  con.SetColors(app.colors.greyedFg, app.colors.greyedBg);
  // Neighbouring greyed words go out as one run with the blanks between.
  for (int row : kLegendRows) {
    const LegendLine line = LineOf(row);
    const std::vector<const CommandSpec*> words = WordsOf(row);
    for (size_t i = 0; i < words.size();) {
      if (OfferedInRestoreMode(*words[i])) {
        ++i;
        continue;
      }
      const int from = words[i]->legend.col;
      int to = EndColumn(words[i]->legend);
      while (++i < words.size() && !OfferedInRestoreMode(*words[i]))
        to = EndColumn(words[i]->legend);
      con.PrintAt(row, from, line.text.substr(size_t(from - kFirstColumn), size_t(to - from)));
    }
  }
}

}  // namespace tav
