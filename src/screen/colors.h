#pragma once
// The colour schemes and the colour rules shared by every painter.
#include "screen/ui.h"

namespace tav {

// The roles of a scheme number: 0 (and undecided) Mono, 2 Color2, any other
// Color1. Color1 and Color2 share the colour values and differ in a few roles.
ColorScheme SchemeColors(int scheme);

// Fills ui.colors from ui.settings.colorScheme. Called at start and whenever
// the scheme changes.
void ApplyColorScheme(Ui& ui);

// The record-screen value colour: brightWhite on screenBg, yellow on black in
// Color2.
inline int ValueFg(const Ui& ui) { return ui.colors.valueFg; }
inline int ValueBg(const Ui& ui) { return ui.colors.valueBg; }
inline void SetValueColors(Ui& ui) { ui.con.SetColors(ValueFg(ui), ValueBg(ui)); }

// The colours of a field while its picker or editor is open, and of the
// other cells that sit on the bar the same way: brightWhite on barBg, black
// on barBg (white) in Mono.
void SetEditingColors(Ui& ui);

// Background of the description lines, the key string and the password:
// screenBg, black in Color2.
inline int DescBg(const Ui& ui) { return ui.colors.valueBg; }

}  // namespace tav
