// The command legend of rows 22-23 and its greying in restore mode, cell by
// cell and colour by colour in every scheme, as the record screen paints it.
#include <gtest/gtest.h>

#include <string>

#include "browser/record_screen.h"
#include "support/screen_fixture.h"

namespace tav {
namespace {

using test::ScreenFixture;

// Rows 22-23 after the legend region was painted over a filled screen (the
// cells the fill left show as '#'); the greying does not change the text.
constexpr const char* kRowText[2] = {
    "# Access ARea Comp Del Edit EXp Flags Goto Help Jump Keys # HotKy: #   Tabs: # #",
    "# Lang LIst Nulls Perm PWord Search Tran Vid    F1 = Help # IBMch: #  UsdCr: # #",
};

// Each cell's colours as 'a' + the colour number, columns 1-80, blanks
// included.
struct LegendRow {
  int scheme;
  bool greyed;  // after the restore-mode banner
  int row;
  const char* fg;
  const char* bg;
};
constexpr LegendRow kRows[] = {
    {0, false, 22,
     "nhphhhhhhhphhhphhhhphhhphhhhhphhphhhhhphhhhphhhhphhhhphhhhnhhhhhhhhnhhhhhhhhhnhn",
     "faaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaafaaaaaaaafaaaaaaaaafaf"},
    {0, false, 23,
     "nhphhhhhphhhphhhhhphhhhhphhhhphhhhhhphhhhphhhhhhpphhhhhhhhnhhhhhhhhnhhhhhhhhhnhn",
     "faaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaafaaaaaaaafaaaaaaaaafaf"},
    {0, true, 22,
     "nhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhphhhhhhhhhphhhhhhhhhnhhhhhhhhnhhhhhhhhhnhn",
     "faaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaafaaaaaaaafaaaaaaaaafaf"},
    {0, true, 23,
     "nhhhhhhhphhhhhhhhhhhhhhhhhhhhphhhhhhhhhhhhhhhhhhpphhhhhhhhnhhhhhhhhnhhhhhhhhhnhn",
     "faaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaafaaaaaaaafaaaaaaaaafaf"},
    {1, false, 22,
     "nolooooooolooolooooloooloooooloolooooolooooloooolooooloooonollllllonooolllllonon",
     "fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbbbbbbbfbbbbbbbbbfbf"},
    {1, false, 23,
     "nolooooolooolooooolooooolooooloooooolooooloooooolloooooooonollllllonoollllllonon",
     "fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbbbbbbbfbbbbbbbbbfbf"},
    {1, true, 22,
     "nohhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhholoooohhhholoooohhhhonollllllonooolllllonon",
     "fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbbbbbbbfbbbbbbbbbfbf"},
    {1, true, 23,
     "nohhhhoolooohhhhhhhhhhhhhhhholoooooohhhhhhhhoooolloooooooonollllllonoollllllonon",
     "fbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbfbbbbbbbbfbbbbbbbbbfbf"},
    {2, false, 22,
     "noeaaaaaaaeaaaeaaaaeaaaeaaaaaeaaeaaaaaeaaaaeaaaaeaaaaeaaaonollllllonooolllllonon",
     "fbhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhbfbbbbbbbbfbbbbbbbbbfbf"},
    {2, false, 23,
     "noeaaaaaeaaaeaaaaaeaaaaaeaaaaeaaaaaaeaaaaeaaaaaaeeaaaaaaaonollllllonoollllllonon",
     "fbhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhbfbbbbbbbbfbbbbbbbbbfbf"},
    {2, true, 22,
     "noaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaeaaaaaaaaaeaaaaaaaaonollllllonooolllllonon",
     "fbhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhbfbbbbbbbbfbbbbbbbbbfbf"},
    {2, true, 23,
     "noaaaaaaeaaaaaaaaaaaaaaaaaaaaeaaaaaaaaaaaaaaaaaaeeaaaaaaaonollllllonoollllllonon",
     "fbhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhbfbbbbbbbbfbbbbbbbbbfbf"},
};

std::string Colours(const Console& con, int row, bool fg) {
  std::string s;
  for (int col = 1; col <= 80; ++col) s += char('a' + (fg ? con.Fg(row, col) : con.Bg(row, col)));
  return s;
}

TEST(Legend, EveryCellAndColourNormalAndGreyedInEveryScheme) {
  ScreenFixture fx;
  for (int scheme : {0, 1, 2}) {
    for (bool greyed : {false, true}) {
      fx.SetScheme(scheme);
      fx.Fill();
      fx.app.browser.legendGreyed = false;
      PaintRecordScreen(fx.app, Region::kLegend);
      if (greyed) ShowRestoreModeBanner(fx.app);
      EXPECT_EQ(fx.con.CurFg(), fx.app.colors.textFg);
      EXPECT_EQ(fx.con.CurBg(), fx.app.colors.screenBg);
      for (const LegendRow& r : kRows) {
        if (r.scheme != scheme || r.greyed != greyed) continue;
        SCOPED_TRACE("scheme " + std::to_string(scheme) + (greyed ? " greyed" : "") + " row " +
                     std::to_string(r.row));
        EXPECT_EQ(fx.Utf8(r.row, 1, 80), kRowText[r.row - 22]);
        EXPECT_EQ(Colours(fx.con, r.row, true), r.fg);
        EXPECT_EQ(Colours(fx.con, r.row, false), r.bg);
      }
    }
  }
}

}  // namespace
}  // namespace tav
