/*
 * Paints characters into the cell array at a cursor that may stand outside it; such output moves
 * the cursor but stores nothing.
 */
#include "platform/console.h"

namespace tav {

void Console::GotoXY(int row, int col) {
  row_ = row;
  col_ = col;
}

void Console::SetCursor(bool visible, int start, int stop) {
  cursorVisible_ = visible;
  if (start >= 0) cursorStart_ = start;
  if (stop >= 0) cursorStop_ = stop;
}

void Console::SetColors(int fg, int bg) {
  if (fg >= 0) fg_ = fg & 15;
  if (bg >= 0) bg_ = bg & 7;
}

void Console::Put(uint8_t ch) {
  // Wrapping waits for the next character, so text ending in column 80 leaves col_ at 81.
  if (col_ > kCols) {  // wrap
    col_ = 1;
    ++row_;
  }
  if (row_ >= 1 && row_ <= kRows && col_ >= 1) {
    cells_[(row_ - 1) * kCols + (col_ - 1)] = Cell{ch, uint8_t(fg_), uint8_t(bg_)};
  }
  ++col_;
}

void Console::Print(std::string_view text) {
  for (char c : text) Put(uint8_t(c));
}

void Console::PrintLine(std::string_view text) {
  Print(text);
  col_ = 1;
  ++row_;
}

// The row test ends the loop for a col above 81, which wrapping keeps col_ from reaching.
void Console::AdvanceTo(int col) {
  while (col_ < col && row_ <= kRows) Put(' ');
}

void Console::ClearScreen() {
  cells_.fill(Cell{' ', uint8_t(fg_), uint8_t(bg_)});
  row_ = col_ = 1;
}

std::string Console::Text(int row, int col, int len) const {
  std::string s;
  for (int i = 0; i < len; ++i) {
    int r = row + (col - 1 + i) / kCols, c = (col - 1 + i) % kCols + 1;
    if (r > kRows) break;
    s.push_back(char(At(r, c).ch));
  }
  return s;
}

}  // namespace tav
