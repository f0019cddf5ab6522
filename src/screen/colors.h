#pragma once
// The colour schemes and the colour rules shared by every painter.
#include "screen/app.h"

namespace tav {

// The 24 roles of a scheme number: 0 Mono, anything above 0 the colour values
// (Color1 and Color2 share them; the painters test the scheme for Color2's
// few differences).
ColorScheme SchemeColors(int scheme);

// Fills app.colors from app.cfg.colorScheme. Called at start and whenever the
// scheme changes.
void ApplyColorScheme(App& app);

inline bool IsMono(const App& app) { return app.cfg.colorScheme == 0; }
inline bool IsColor2(const App& app) { return app.cfg.colorScheme == 2; }

// The record-screen value colour: brightWhite on screenBg, yellow on black in
// Color2.
int ValueFg(const App& app);
int ValueBg(const App& app);
inline void SetValueColors(App& app) { app.con.SetColors(ValueFg(app), ValueBg(app)); }

// The colours of a field while its picker or editor is open, and of the
// other cells that sit on the bar the same way: brightWhite on barBg, black
// on barBg (white) in Mono.
void SetEditingColors(App& app);

// Background of the description lines, the key string and the password:
// screenBg, black in Color2.
int DescBg(const App& app);

}  // namespace tav
