/*
 * Turns a scheme number into a complete set of colour roles. SchemeColors starts from the struct's
 * defaults, overlays one column of the two tables, and for Mono then overwrites the shared colour
 * values as well. ApplyColorScheme stores the result in the Ui, where SetEditingColors reads it,
 * so a changed setting has no effect on painting until it has run.
 */
#include "screen/colors.h"

#include <array>

namespace tav {

namespace {

// The roles that differ per scheme, one row each: Mono, Color1, Color2.
struct RoleRow {
  // A pointer to member, so one loop can write whichever field a row names.
  int ColorScheme::*role;
  std::array<int, 3> values;
};
// The middle column repeats the defaults in ColorScheme; change both together.
constexpr RoleRow kRoles[] = {
    {&ColorScheme::barFg, {0, 15, 15}},
    {&ColorScheme::barHotFg, {0, 11, 11}},
    {&ColorScheme::whiteBarFg, {0, 1, 1}},
    {&ColorScheme::editFg, {0, -1, -1}},
    {&ColorScheme::stripFg, {7, 15, 15}},
    {&ColorScheme::stripBg, {0, 4, 4}},
    {&ColorScheme::valueFg, {15, 15, 14}},
    {&ColorScheme::valueBg, {0, 1, 0}},
    {&ColorScheme::titleBg, {0, 1, 4}},
    {&ColorScheme::legendHotFg, {15, 11, 4}},
    {&ColorScheme::legendFg, {7, 14, 0}},
    {&ColorScheme::legendBg, {0, 1, 7}},
    {&ColorScheme::greyedFg, {7, 7, 0}},
    {&ColorScheme::greyedBg, {0, 1, 7}},
    {&ColorScheme::keyLabelFg, {7, 1, 14}},
    {&ColorScheme::keyLabelBg, {0, 7, 0}},
    {&ColorScheme::keyDescFg, {7, 15, 15}},
    {&ColorScheme::keyDescBg, {0, 2, 2}},
    {&ColorScheme::keyCursorBg, {0, 4, 4}},
    {&ColorScheme::keyNameFg, {15, 0, 0}},
    {&ColorScheme::listFg, {7, 14, 14}},
    {&ColorScheme::listBg, {0, 1, 0}},
    {&ColorScheme::listHiFg, {0, 15, 15}},
    {&ColorScheme::listHiBg, {7, 4, 4}},
    {&ColorScheme::listGapBg, {0, 1, 1}},
};

struct FlagRow {
  bool ColorScheme::*role;
  std::array<bool, 3> values;
};
constexpr FlagRow kFlags[] = {
    {&ColorScheme::shadowCorner, {false, true, true}},
    {&ColorScheme::darkValueAreas, {false, false, true}},
};

}  // namespace

ColorScheme SchemeColors(int scheme) {
  ColorScheme c;  // the colour values (Color1 and Color2)
  // Negative numbers fall to Mono and unknown positive ones to Color1: -1 gives column 0, 3 gives
  // column 1.
  const size_t column = scheme <= 0 ? 0 : scheme == 2 ? 2 : 1;
  for (const RoleRow& r : kRoles) c.*r.role = r.values[column];
  for (const FlagRow& r : kFlags) c.*r.role = r.values[column];
  if (scheme > 0) return c;
  // Mono: every colour 1-8 collapses to 7 and every colour 9-15 to 15; the
  // backgrounds become black with white for the highlight bar.
  c.screenBg = 0;
  c.barBg = 7;
  c.boxBg = 0;
  // red has to end up equal to barBg (7 here, 4 in the colour schemes), because PaintItem
  // recognises the highlight bar by comparing with red.
  c.blue = c.green = c.cyan = c.red = c.magenta = c.brown = c.white = c.grey = 7;
  c.lightBlue = c.lightGreen = c.lightCyan = c.lightRed = c.lightMagenta = c.yellow =
      c.brightWhite = 15;
  c.boxFg = 7;
  c.dimFg = 0;
  c.statsFg = c.paneFg = c.textFg = c.helpFg = 7;
  return c;
}

void ApplyColorScheme(Ui& ui) { ui.colors = SchemeColors(ui.settings.colorScheme); }

void SetEditingColors(Ui& ui) { ui.con.SetColors(ui.colors.barFg, ui.colors.barBg); }

}  // namespace tav
