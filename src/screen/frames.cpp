/*
 * Draws shadowed boxes and text with a highlighted part directly on the console. ShadowBox puts a
 * box together from its top line, blank inner rows, bottom line and shadow, overwriting whatever
 * was there. The shadow adds one column on the right and one row below. The console keeps the last
 * colours used, so callers set their own before printing more.
 */
#include "screen/frames.h"

#include <string>

#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/draw_util.h"

namespace tav {

namespace {
std::string Dashes(int n) { return Repeat("─"_cp, n); }
}  // namespace

void BoxTop(Ui& ui, int row, int col, int width) {
  Put(ui, row, col, "┌"_cp + Dashes(width - 2) + "┐"_cp, ui.colors.boxFg, ui.colors.boxBg);
}

void BoxBottom(Ui& ui, int row, int col, int width) {
  Put(ui, row, col, "└"_cp + Dashes(width - 2) + "┘"_cp, ui.colors.boxFg, ui.colors.boxBg);
}

// For the prompt box (13, 29, 27 wide, 3 high) the corner is at row 13, column 56, the right side
// on rows 14-15 and the bottom on row 16, columns 30-56.
void BoxShadow(Ui& ui, int row, int col, int width, int height, int bottomShadowBg) {
  Console& con = ui.con;
  const ColorScheme& c = ui.colors;
  const int right = col + width;
  if (c.shadowCorner) {  // Mono leaves the corner cell as it was
    con.SetColors(c.grey, c.screenBg);
    con.PrintAt(row, right, "▄"_cp);
  }
  con.SetColors(c.grey, c.screenBg);
  for (int r = row + 1; r < row + height; ++r) con.PrintAt(r, right, "█"_cp);
  con.SetColors(c.grey, bottomShadowBg < 0 ? c.screenBg : bottomShadowBg);
  con.PrintAt(row + height, col + 1, std::string(width, char(0xDF)));
}

void ShadowBox(Ui& ui, int row, int col, int width, int height, int bottomShadowBg) {
  BoxTop(ui, row, col, width);
  const std::string inner = "│"_cp + std::string(width - 2, ' ') + "│"_cp;
  for (int r = row + 1; r < row + height - 1; ++r) {
    ui.con.SetColors(ui.colors.boxFg, ui.colors.boxBg);
    ui.con.PrintAt(r, col, inner);
  }
  BoxBottom(ui, row + height - 1, col, width);
  BoxShadow(ui, row, col, width, height, bottomShadowBg);
}

void PaintItem(Ui& ui, int row, int col, std::string_view hot, std::string_view rest, int bg,
               int restFg) {
  const ColorScheme& c = ui.colors;
  int hotFg = c.lightCyan, fg = restFg;
  // In Mono red is 7, as are barBg and the other dark colours, so there any background of 7 counts
  // as the bar.
  if (bg == c.red) hotFg = fg = c.barFg;
  ui.con.SetColors(hotFg, bg);
  ui.con.PrintAt(row, col, hot);
  ui.con.SetFg(fg);
  ui.con.Print(rest);
}

void PaintHotText(Ui& ui, int row, int col, std::string_view text, int hotIndex, int fg,
                  int hotFg) {
  Console& con = ui.con;
  con.GotoXY(row, col);
  // An index outside the text, which includes any index into an empty text, prints it plain
  // instead of failing in substr.
  if (hotIndex < 0 || hotIndex >= int(text.size())) {
    con.SetFg(fg);
    con.Print(text);
    return;
  }
  con.SetFg(fg);
  con.Print(text.substr(0, hotIndex));
  con.SetFg(hotFg);
  con.Print(text.substr(hotIndex, 1));
  con.SetFg(fg);
  con.Print(text.substr(hotIndex + 1));
}

}  // namespace tav
