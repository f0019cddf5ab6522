#pragma once
// The colour schemes and the colour rules shared by every painter.
#include "screen/ui.h"

namespace tav {

// The 24 roles of a scheme number: 0 Mono, anything above 0 the colour values
// (Color1 and Color2 share them; the painters test the scheme for Color2's
// few differences).
ColorScheme SchemeColors(int scheme);

// Fills ui.colors from ui.settings.colorScheme. Called at start and whenever the
// scheme changes.
void ApplyColorScheme(Ui& ui);

inline bool IsMono(const Ui& ui) { return ui.settings.colorScheme == 0; }
inline bool IsColor2(const Ui& ui) { return ui.settings.colorScheme == 2; }

// The record-screen value colour: brightWhite on screenBg, yellow on black in
// Color2.
int ValueFg(const Ui& ui);
int ValueBg(const Ui& ui);
inline void SetValueColors(Ui& ui) { ui.con.SetColors(ValueFg(ui), ValueBg(ui)); }

// The colours of a field while its picker or editor is open, and of the
// other cells that sit on the bar the same way: brightWhite on barBg, black
// on barBg (white) in Mono.
void SetEditingColors(Ui& ui);

// Background of the description lines, the key string and the password:
// screenBg, black in Color2.
int DescBg(const Ui& ui);

}  // namespace tav
