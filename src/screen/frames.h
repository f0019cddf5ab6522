#pragma once
// The static record screen (frame, title row, labels, legend), the shadowed
// box convention and the highlighted-item rule.
#include <string_view>

#include "screen/app.h"

namespace tav {

// Paints the static parts of the record screen for a region code:
//  0 (and any code not listed) everything; 1 legend rows 22-23 and the pane
//  labels of those rows; 2 title row and labels of rows 4-5; 3, 5, 6 labels of
//  rows 6-11; 4 labels of rows 6-9; 7, 11 labels of rows 13-16; 8 labels of
//  rows 6-11, 13-16 and pane rows 18-20; 9 everything from row 6 down (labels,
//  pane rows 18-21 and the legend, no frame); 10 labels of rows 6-11 and
//  13-15; 12 labels of rows 9-11 and 13-16.
// Region 0 paints the frame with the inside blanked in the screen colours;
// the other codes paint only their labels (region 2 the whole title row).
// Values are painted by PaintRecordValues.
void PaintRecordScreen(App& app, int region);

// Rows 18-20, columns 2-58: the current record's three description lines in
// lightMagenta (on black in Color2), framed by a blank on each side.
void PaintDescriptionLines(App& app);

// The 8-character notice on the title row (columns 19-26).
inline constexpr std::string_view kTitleNotice = " POSIX  ";

// A shadowed box with its top-left corner at (row, col), width and height
// including the borders: the frame in boxFg on boxBg with the inside blank in
// boxBg, the "▄" corner (colour schemes only), the "█" right shadow and the
// "▀" bottom shadow in grey. bottomShadowBg is the background of the "▀"
// cells (-1 = screenBg; Color2 boxes over black areas pass 0).
void ShadowBox(App& app, int row, int col, int width, int height, int bottomShadowBg = -1);
// Only the frame line pieces of a shadowed box's rows (no interior fill).
void BoxTop(App& app, int row, int col, int width);
void BoxBottom(App& app, int row, int col, int width);
// The shadow cells of a box drawn elsewhere.
void BoxShadow(App& app, int row, int col, int width, int height, int bottomShadowBg = -1);

// The highlighted-item rule: prints `hot` then `rest` at (row, col) on `bg`.
// When bg equals app.colors.red (the highlight bar) both parts are brightWhite
// (black in Mono); otherwise `hot` is lightCyan and `rest` restFg.
void PaintItem(App& app, int row, int col, std::string_view hot, std::string_view rest, int bg,
               int restFg);

// Prints text at (row, col) in fg on the current background, with the
// character at hotIndex (0-based; -1 none) in hotFg.
void PaintHotText(App& app, int row, int col, std::string_view text, int hotIndex, int fg,
                  int hotFg);

}  // namespace tav
