#pragma once
// The shadowed box convention and the highlighted-item rule.
#include <string_view>

#include "screen/ui.h"

namespace tav {

// A shadowed box with its top-left corner at (row, col), width and height
// including the borders: the frame in boxFg on boxBg with the inside blank in
// boxBg, the "▄" corner (colour schemes only), the "█" right shadow and the
// "▀" bottom shadow in grey. bottomShadowBg is the background of the "▀"
// cells (-1 = screenBg; Color2 boxes over black areas pass 0).
void ShadowBox(Ui& ui, int row, int col, int width, int height, int bottomShadowBg = -1);
// Only the frame line pieces of a shadowed box's rows (no interior fill).
void BoxTop(Ui& ui, int row, int col, int width);
void BoxBottom(Ui& ui, int row, int col, int width);
// The shadow cells of a box drawn elsewhere.
void BoxShadow(Ui& ui, int row, int col, int width, int height, int bottomShadowBg = -1);

// The highlighted-item rule: prints `hot` then `rest` at (row, col) on `bg`.
// When bg equals ui.colors.red (the highlight bar) both parts are brightWhite
// (black in Mono); otherwise `hot` is lightCyan and `rest` restFg.
void PaintItem(Ui& ui, int row, int col, std::string_view hot, std::string_view rest, int bg,
               int restFg);

// Prints text at (row, col) in fg on the current background, with the
// character at hotIndex (0-based; -1 none) in hotFg.
void PaintHotText(Ui& ui, int row, int col, std::string_view text, int hotIndex, int fg,
                  int hotFg);

}  // namespace tav
