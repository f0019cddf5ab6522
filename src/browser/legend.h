#pragma once
// The command legend of the record screen (rows 22-23), drawn from the
// command table: every command with a legend word (browser/commands.h)
// stands at its row and column, its hot characters in the legend's hot
// colour, the blanks between the words in its text colour. Restore mode
// greys the words of the commands it does not offer (those without a
// restore-mode key); the others keep their colours, for they still work.
#include "browser/app.h"

namespace tav {

// Paints both legend rows from column 3, then leaves the text colour on the
// screen background.
void PaintLegend(App& app);

// Greys the legend words of the commands restore mode does not offer, once:
// nothing happens while app.browser.legendGreyed is set, and this sets it.
void GreyLegendForRestoreMode(App& app);

}  // namespace tav
