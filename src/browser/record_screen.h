#pragma once
// The record screen: its static parts (frame, title row, labels, legend),
// the values of the current record, the description pane and the
// restore-mode banner, repainted by region.
#include <cstdint>
#include <string_view>

#include "browser/app.h"

namespace tav {

struct BoxArea;

// The regions of the record screen a repaint covers. The numbers are the
// ones the screens have always used; a name says what the region holds or
// what lies under the box or menu that asks for it.
//                          static parts painted           values painted
enum class Region : int {
  kAll = 0,              // everything                     everything
  kLegend = 1,           // legend rows 22-23              rows 2-11
  kTitle = 2,            // title row, rows 4-5            rows 2-11
  kRows6To11 = 3,        // labels of rows 6-11            rows 6-11
  kRows6To9 = 4,         // labels of rows 6-9             rows 6-9
  kUnderFileGlobal = 5,  // labels of rows 6-11            rows 6-11
  kRows6Down = 6,        // labels of rows 6-11            rows 6-23
  kStatsLabels = 7,      // labels of rows 13-16           everything
  kRows6To20 = 8,        // labels 6-11, 13-16, 18-20      everything
  kRows6ToBottom = 9,    // rows 6-25 without the frame    everything
  kConfigPullDown = 10,  // labels of rows 6-11, 13-15     rows 6-15
  kUnderBoxes = 11,      // labels of rows 13-16           rows 13-16
  kUnderPicker = 12,     // labels of rows 9-11, 13-16     rows 5-20
};

// Paints the static parts of a region. kAll paints the frame with the inside
// blanked in the screen colours; the other regions paint only their labels
// (kTitle the whole title row). Codes not listed paint everything.
void PaintRecordScreen(App& app, Region region);

// Paints the values of a region, read from the current record in app.store.
void PaintRecordValues(App& app, Region region);

// Paints the labels and the blanks between them (no values, no frame) where
// they lie inside an area.
void RepaintStaticCells(App& app, const BoxArea& area);

// Rows 18-20, columns 2-58: the current record's three description lines in
// lightMagenta (on black in Color2), framed by a blank on each side.
void PaintDescriptionLines(App& app);

// Rows 18-20: the restore-mode banner; greys the legend once (legendGreyed).
void ShowRestoreModeBanner(App& app);

// The 8-character notice on the title row (columns 19-26).
inline constexpr std::string_view kTitleNotice = " POSIX  ";

// The record count (highestRecord + 1) from which the title row makes room
// for a seven-digit record number: "∙" at column 52, "Record" at 54-59 and
// the number right-aligned in 61-67. Below it the title keeps its old
// layout ("∙" at 53, "Record" at 56-61, the number in 62-67).
inline constexpr int64_t kWideTitleCount = 100000;

// Where the title row shows the current record number for the count in
// app.store: its first column and its width.
struct TitleNumberPlace {
  int col, width;
};
TitleNumberPlace TitleNumberPlaceOf(const App& app);

// Paints the title row's cells from column 51 up to the number ("∙" and
// "Record"), in the title colours, for the layout the count asks for. The
// values of the title row paint these with the number, so a count that
// crosses kWideTitleCount moves them wherever the count is repainted.
void PaintTitleRecordLabel(App& app);

// Paints the 9-character status marker of the current record at its place.
void PaintStatusMarker(App& app);

// Paints the expiry summary of the current record at its place in the value
// colours: exactly 29 columns and a blank.
void PaintExpirySummary(App& app);

// Repaints what a closed box leaves behind: the values under the box area.
void RepaintUnderBoxes(App& app);

// After a date-format change under the chooser box: repaints every value a
// date format shapes, and what the chooser and its shadow covered.
void RepaintDateFields(App& app);

// Toggles the current user's key selected by an Alt scan code, stores Keys
// (and the key string in app.browser.keysText), sets recordModified and
// repaints the key string.
void ToggleKeyByAltKey(App& app, int scan);

// A one-byte number of the record: EditWord (mode 'N', width 3) in
// brightWhite on barBg; a result above 255 keeps the old value, otherwise the
// value is stored and recordModified is set. Afterwards the number is
// repainted in the value colour, left-aligned in 3 columns. Returns true when
// the value was stored.
bool EditByte(App& app, uint8_t& value, int row, int col);

}  // namespace tav
