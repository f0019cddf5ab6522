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

void ApplyColorScheme(Ui& ui) { ui.colors = SchemeColors(ui.settings.colorScheme); }

int ValueFg(const Ui& ui) { return IsColor2(ui) ? ui.colors.yellow : ui.colors.brightWhite; }
int ValueBg(const Ui& ui) { return IsColor2(ui) ? 0 : ui.colors.screenBg; }
int DescBg(const Ui& ui) { return IsColor2(ui) ? 0 : ui.colors.screenBg; }

void SetEditingColors(Ui& ui) {
  ui.con.SetColors(IsMono(ui) ? 0 : ui.colors.brightWhite, ui.colors.barBg);
}

}  // namespace tav
