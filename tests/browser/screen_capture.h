#pragma once
// Reading a console back as data a test can keep: the text and a colour map
// of each row, the cells a paint wrote over markers, and those cells as runs
// with their colours. The expectations written with these helpers are
// readable in the test's source: one string per screen row.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace tav::test {

// The cell a paint is done over, so every cell it writes shows: a character
// no screen draws, in colours no screen uses together.
inline const Cell kMarkerCell{0x01, 13, 5};

inline void FillMarkers(Console& con) {
  con.SetColors(kMarkerCell.fg, kMarkerCell.bg);
  for (int r = 1; r <= Console::kRows; ++r)
    con.PrintAt(r, 1, std::string(Console::kCols, char(kMarkerCell.ch)));
  con.GotoXY(1, 1);
}

inline bool Written(const Console& con, int row, int col) {
  return !(con.At(row, col) == kMarkerCell);
}

// Row `row` as UTF-8 (a marker shows as "☺").
inline std::string RowText(const Console& con, int row) {
  return cp437::ToUtf8(con.Text(row, 1, Console::kCols));
}

// A colour pair as two hex digits, foreground first ("e0": yellow on black).
inline std::string PairText(const Cell& c) {
  const char* hex = "0123456789abcdef";
  return {hex[c.fg & 15], hex[c.bg & 15]};
}

// The colours of a screen: the pairs in the order they first appear
// (row by row) and one letter per cell naming its pair ('a' the first).
struct ColourMap {
  std::string palette;  // "e0 71 ..."
  std::vector<std::string> rows;
};

inline ColourMap Colours(const Console& con) {
  ColourMap m;
  std::vector<std::string> pairs;
  for (int r = 1; r <= Console::kRows; ++r) {
    std::string row;
    for (int c = 1; c <= Console::kCols; ++c) {
      const std::string p = PairText(con.At(r, c));
      size_t i = 0;
      while (i < pairs.size() && pairs[i] != p) ++i;
      if (i == pairs.size()) pairs.push_back(p);
      row += char(i < 26 ? 'a' + i : 'A' + (i - 26));
    }
    m.rows.push_back(row);
  }
  for (size_t i = 0; i < pairs.size(); ++i) m.palette += (i ? " " : "") + pairs[i];
  return m;
}

// The cells for which pred(row, col) holds, row by row: "4:3-38,49-64 5:3"
// (empty when there are none).
template <typename Pred>
std::string CellRuns(Pred pred) {
  std::string out;
  for (int r = 1; r <= Console::kRows; ++r) {
    std::string runs;
    for (int c = 1; c <= Console::kCols; ++c) {
      if (!pred(r, c)) continue;
      int to = c;
      while (to < Console::kCols && pred(r, to + 1)) ++to;
      runs += (runs.empty() ? "" : ",") + std::to_string(c) +
              (to > c ? "-" + std::to_string(to) : std::string());
      c = to;
    }
    if (!runs.empty()) out += (out.empty() ? "" : " ") + std::to_string(r) + ":" + runs;
  }
  return out;
}

// The cells written over markers.
inline std::string WrittenCells(const Console& con) {
  return CellRuns([&](int r, int c) { return Written(con, r, c); });
}

// The cells where `after` differs from `before`, as runs of one colour pair:
// "row,col pair |text|" one per line.
inline std::string ChangedRuns(const Console& before, const Console& after) {
  std::string out;
  for (int r = 1; r <= Console::kRows; ++r) {
    for (int c = 1; c <= Console::kCols; ++c) {
      if (before.At(r, c) == after.At(r, c)) continue;
      const std::string pair = PairText(after.At(r, c));
      int to = c;
      while (to < Console::kCols && !(before.At(r, to + 1) == after.At(r, to + 1)) &&
             PairText(after.At(r, to + 1)) == pair)
        ++to;
      out += std::to_string(r) + "," + std::to_string(c) + " " + pair + " |" +
             cp437::ToUtf8(after.Text(r, c, to - c + 1)) + "|\n";
      c = to;
    }
  }
  return out;
}

// Where the console's cursor stands and what it prints in next.
inline std::string CursorState(const Console& con) {
  return std::to_string(con.Row()) + "," + std::to_string(con.Col()) + " " +
         PairText(Cell{' ', uint8_t(con.CurFg()), uint8_t(con.CurBg())});
}

}  // namespace tav::test
