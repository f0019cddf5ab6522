#pragma once
// The values of the record screen: every field of the current record at its
// row, column, width and colour. The frame, labels and description lines are
// painted by PaintRecordScreen; these functions paint only the values.
#include "screen/app.h"

namespace tav {

// Paints the values of one region of the record screen (0 = all), read from
// the current record in app.store.
void PaintRecordValues(App& app, int region);

// Paints the 9-character status marker of the current record at (4, 70).
void PaintStatusMarker(App& app);

// Paints the expiry summary of the current record at (10, 49) in the value
// colours: exactly 29 columns and a blank.
void PaintExpirySummary(App& app);

// Repaints what a closed box leaves behind: the values under the box area.
void RepaintUnderBoxes(App& app);

// Repaints the two date rows (and the values whose text depends on the date).
void RepaintDateFields(App& app);

}  // namespace tav
