#include "screen/colors.h"

namespace tav {

ColorScheme SchemeColors(int scheme) {
  ColorScheme c;  // the colour values (Color1 and Color2)
  if (scheme > 0) return c;
  // Mono: every colour 1-8 collapses to 7 and every colour 9-15 to 15; the
  // backgrounds become black with white for the highlight bar.
  c.screenBg = 0;
  c.barBg = 7;
  c.boxBg = 0;
  c.blue = c.green = c.cyan = c.red = c.magenta = c.brown = c.white = c.grey = 7;
  c.lightBlue = c.lightGreen = c.lightCyan = c.lightRed = c.lightMagenta = c.yellow =
      c.brightWhite = 15;
  c.boxFg = 7;
  c.dimFg = 0;
  c.statsFg = c.paneFg = c.textFg = c.helpFg = 7;
  return c;
}

void ApplyColorScheme(App& app) { app.colors = SchemeColors(app.cfg.colorScheme); }

int ValueFg(const App& app) { return IsColor2(app) ? app.colors.yellow : app.colors.brightWhite; }
int ValueBg(const App& app) { return IsColor2(app) ? 0 : app.colors.screenBg; }
int DescBg(const App& app) { return IsColor2(app) ? 0 : app.colors.screenBg; }

void SetEditingColors(App& app) {
  app.con.SetColors(IsMono(app) ? 0 : app.colors.brightWhite, app.colors.barBg);
}

}  // namespace tav
