#pragma once
// Field edit mode (record key E): a highlighted cursor over the editable
// values of the record screen; Enter edits the value under it in place. The
// cells, their editors and the cursor's moves come from the record form
// (browser/record_form.h): the fields with an edit kind.
#include <string>

#include "browser/app.h"
#include "browser/record_form.h"

namespace tav {

// Where the cursor goes from the cell `from` for an extended key: Home and
// End to the first and last cell; Up and Down to the cell of the row above
// or below (around from the last row to the first) nearest to the column;
// Left and Right to the row's cell before or after it, around the row. Any
// other scan code leaves it where it is.
FieldCell MoveFieldCursor(FieldCell from, int scan);

// Runs the form from its first cell until Esc. Enter on a cell edits it and marks the
// record changed. Ends the program (DescriptionEditor) when a changed
// description cannot be written.
void FieldEditMode(App& app);

// Repaints the value at a cell, highlighted (on green; black on the highlight
// background in Mono) or in the record screen's value colours. A stamp's
// date cell repaints its time cell too; the description's cell is the
// "Description:" of the frame.
void PaintField(App& app, int row, int col, bool highlighted);

// The date of birth from the digits of the birth-date input (two-digit
// groups in the order of the date format): day > 31 or month > 12 give an
// unknown date with the year 1980; years 00-15 are 2000-2015, the rest
// 1900-1999. Stores DobDay, DobMonth and DobYear.
void StoreBirthDate(App& app, const std::string& digits);

// The description editor: edits the description's three lines in place
// and stores a changed description through StoreDescription, holding the
// whole-file lock (waiting up to store.lockWaitMs for a whole-file operation
// to end; still busy, the busy text is shown in a message box and the lines
// go back to what was stored). On failure the record's other changes are
// written back, the screen is cleared and the program ends (ProgramEnd, exit
// code 1): once the terminal is restored it shows "Error: <base>.Ext, Bad
// path or name?" with the sound character after an empty line, in yellow.
// ExtOffset keeps its old value.
void DescriptionEditor(App& app);

}  // namespace tav
