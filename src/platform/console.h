#pragma once
// The 80x25 cell buffer every screen paints into. The terminal backend
// (terminal.h) draws it; tests read it back. Text is CP437 bytes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tav {

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;  // 0-15
  uint8_t bg = 0;  // 0-7
  bool operator==(const Cell&) const = default;
};

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  virtual ~Console() = default;

  // --- primitives used by the screen code (rows and columns from 1) ---
  void GotoXY(int row, int col);
  // Cursor shape as start/stop scan lines (14/15 underline, 7/15 block);
  // -1 leaves the shape as it was.
  void SetCursor(bool visible, int start = -1, int stop = -1);
  void SetColors(int fg, int bg);  // -1 leaves that part unchanged
  void SetFg(int fg) { SetColors(fg, -1); }
  void SetBg(int bg) { SetColors(-1, bg); }
  // Writes at the cursor and advances; wraps at column 80 to the next row.
  // Nothing scrolls: output past (25, 80) is dropped.
  void Print(std::string_view cp437);
  void PrintAt(int row, int col, std::string_view cp437) {
    GotoXY(row, col);
    Print(cp437);
  }
  void PrintLine(std::string_view cp437);  // Print, then column 1 of the next row
  void AdvanceTo(int col);                 // blanks in the current colours up to col
  void ClearScreen();                      // blanks in the current background, home
  virtual void Bell() { ++bells_; }

  // Gives a backend the chance to draw; called by every keyboard poll and
  // wait, and at exit. The in-memory console does nothing.
  virtual void Flush() {}

  // --- read back ---
  const Cell& At(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
  std::string Text(int row, int col, int len) const;  // CP437 bytes
  int Fg(int row, int col) const { return At(row, col).fg; }
  int Bg(int row, int col) const { return At(row, col).bg; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  int CurFg() const { return fg_; }
  int CurBg() const { return bg_; }
  bool CursorVisible() const { return cursorVisible_; }
  int CursorStart() const { return cursorStart_; }
  int CursorStop() const { return cursorStop_; }
  int Bells() const { return bells_; }
  const std::array<Cell, kRows * kCols>& Cells() const { return cells_; }

 protected:
  std::array<Cell, kRows * kCols> cells_{};
  int row_ = 1, col_ = 1;
  int fg_ = 7, bg_ = 0;
  bool cursorVisible_ = true;
  int cursorStart_ = 14, cursorStop_ = 15;
  int bells_ = 0;

 private:
  void Put(uint8_t ch);
};

}  // namespace tav
