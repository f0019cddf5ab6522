#pragma once
// Field edit mode (record key E): a highlighted cursor over the editable
// values of the record screen; Enter edits the value under it in place.
#include <string>

#include "browser/app.h"

namespace tav {

// A cell of the form (row, column of the value's first character).
struct FieldCell {
  int row = 4, col = 3;
  bool operator==(const FieldCell&) const = default;
};

// Where the cursor goes from `from` for an extended key (Home, End, Up, Down,
// Left, Right). Any other scan code leaves it where it is.
FieldCell MoveFieldCursor(FieldCell from, int scan);

// Runs the form from (4, 3) until Esc. Enter on a cell edits it and marks the
// record changed. Throws DescriptionNotStored when a changed description
// cannot be written.
void FieldEditMode(App& app);

// Repaints the value at a cell, highlighted (on green; black on the highlight
// background in Mono) or in the record screen's value colours. The dates at
// (10, 10) and (11, 10) repaint their time too; (17, 25) is "Description:".
void PaintField(App& app, int row, int col, bool highlighted);

// The date of birth from the digits of the birth-date input (two-digit
// groups in the order of the date format): day > 31 or month > 12 give an
// unknown date with the year 1980; years 00-15 are 2000-2015, the rest
// 1900-1999. Stores DobDay, DobMonth and DobYear.
void StoreBirthDate(App& app, const std::string& digits);

// The description editor of (17, 25): edits the three lines of rows 18-20
// and stores a changed description through StoreDescription, holding the
// whole-file lock (waiting up to store.lockWaitMs for a whole-file operation
// to end; still busy, the busy text is shown in a message box and the lines
// go back to what was stored). On failure the record's other changes are
// written back, the screen is cleared and DescriptionNotStored is thrown;
// ExtOffset keeps its old value.
void DescriptionEditor(App& app);

// A changed description could not be written: the program ends with exit
// code 1 and, once the terminal is restored, shows `message` (CP437, with the
// sound character) after an empty line, in yellow.
struct DescriptionNotStored {
  std::string message;
};

}  // namespace tav
