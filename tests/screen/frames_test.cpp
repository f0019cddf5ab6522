// Colour schemes, shadowed boxes and the highlighted-item rule.
#include <string>

#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"

namespace tav {
namespace {

using test::ScreenFixture;
using test::Rep;
using test::ScreenTest;

TEST(ColorScheme, EveryRoleInMonoAndColour) {
  struct Role {
    const char* name;
    // A pointer to member lets one loop read every role, so a new role needs just a new row.
    int ColorScheme::*field;
    int colour, mono;
  };
  const Role roles[] = {
      {"screenBg", &ColorScheme::screenBg, 1, 0},   {"barBg", &ColorScheme::barBg, 4, 7},
      {"boxBg", &ColorScheme::boxBg, 7, 0},         {"blue", &ColorScheme::blue, 1, 7},
      {"green", &ColorScheme::green, 2, 7},         {"cyan", &ColorScheme::cyan, 3, 7},
      {"red", &ColorScheme::red, 4, 7},             {"magenta", &ColorScheme::magenta, 5, 7},
      {"brown", &ColorScheme::brown, 6, 7},         {"white", &ColorScheme::white, 7, 7},
      {"grey", &ColorScheme::grey, 8, 7},           {"lightBlue", &ColorScheme::lightBlue, 9, 15},
      {"lightGreen", &ColorScheme::lightGreen, 10, 15},
      {"lightCyan", &ColorScheme::lightCyan, 11, 15},
      {"lightRed", &ColorScheme::lightRed, 12, 15},
      {"lightMagenta", &ColorScheme::lightMagenta, 13, 15},
      {"yellow", &ColorScheme::yellow, 14, 15},     {"brightWhite", &ColorScheme::brightWhite, 15, 15},
      {"boxFg", &ColorScheme::boxFg, 1, 7},         {"dimFg", &ColorScheme::dimFg, 7, 0},
      {"statsFg", &ColorScheme::statsFg, 10, 7},    {"paneFg", &ColorScheme::paneFg, 11, 7},
      {"textFg", &ColorScheme::textFg, 14, 7},      {"helpFg", &ColorScheme::helpFg, 15, 7},
  };
  // One fixture goes through all the schemes, so a role that SetScheme forgot to assign would keep
  // its value from the scheme before.
  ScreenFixture fx(0);
  // Scheme 5 checks that any number other than 0 takes the colour values, not just 1 and 2.
  for (int scheme : {0, 1, 2, 5}) {
    fx.SetScheme(scheme);
    for (const Role& r : roles)
      EXPECT_EQ(fx.app.colors.*r.field, scheme == 0 ? r.mono : r.colour)
          << r.name << " in scheme " << scheme;
  }
}

TEST(ColorScheme, ValueColours) {
  ScreenFixture fx(0);
  // Indexed by scheme, each pair being foreground and background. Schemes 1 and 2 share their role
  // table but differ here: 15 on 1 against 14 on 0.
  const int expected[3][2] = {{15, 0}, {15, 1}, {14, 0}};
  for (int scheme = 0; scheme < 3; ++scheme) {
    fx.SetScheme(scheme);
    EXPECT_EQ(ValueFg(fx.app), expected[scheme][0]) << scheme;
    EXPECT_EQ(ValueBg(fx.app), expected[scheme][1]) << scheme;
  }
}

// The box takes rows 5 to 8 and columns 10 to 15. Its shadow lies outside that area: column 16 on
// the right and row 9 below, shifted one column to cover 11 to 16.
TEST(ShadowBox, FrameAndShadowsPerScheme) {
  for (int scheme : {0, 1}) {
    ScreenFixture fx(scheme);
    // Fills the screen with "#", so a cell that still reads "#" was not painted.
    fx.Fill();
    ShadowBox(fx.app, 5, 10, 6, 4);
    const ColorScheme& c = fx.app.colors;
    EXPECT_EQ(fx.Utf8(5, 10, 6), "┌────┐");
    EXPECT_EQ(fx.Utf8(6, 10, 6), "│    │");
    EXPECT_EQ(fx.Utf8(8, 10, 6), "└────┘");
    EXPECT_EQ(fx.con.Fg(6, 10), c.boxFg);
    EXPECT_EQ(fx.con.Bg(6, 12), c.boxBg);
    if (scheme == 0) {
      EXPECT_EQ(fx.con.Text(5, 16, 1), "#");  // Mono leaves the corner alone
    } else {
      EXPECT_EQ(fx.Utf8(5, 16, 1), "▄");
      EXPECT_EQ(fx.con.Fg(5, 16), 8);
    }
    for (int row = 6; row <= 8; ++row) {
      EXPECT_EQ(fx.Utf8(row, 16, 1), "█");
      EXPECT_EQ(fx.con.Fg(row, 16), c.grey);
    }
    EXPECT_EQ(fx.Utf8(9, 11, 6), "▀▀▀▀▀▀");
    // The cells on both sides of the bottom shadow prove that it neither starts under the left
    // edge nor runs past column 16.
    EXPECT_EQ(fx.con.Text(9, 10, 1), "#");
    EXPECT_EQ(fx.con.Text(9, 17, 1), "#");
    EXPECT_EQ(fx.con.Fg(9, 11), c.grey);
    EXPECT_EQ(fx.con.Bg(9, 11), c.screenBg);
    // Repeats the mono colours as plain numbers, so a wrong scheme table cannot hide behind the
    // comparisons with c.
    if (scheme == 0) {
      EXPECT_EQ(fx.con.Fg(9, 11), 7);
      EXPECT_EQ(fx.con.Bg(9, 11), 0);
    }
  }
}

// PaintItem gets no highlight flag, so the background passed in has to tell it. On the bar both
// parts take one colour, 15 or 0 by scheme, and the passed foreground is ignored; elsewhere the
// first part is bright and the rest uses the passed colour.
TEST(PaintItem, HighlightRule) {
  struct Case {
    int scheme;
    bool highlighted;
    int hotFg, restFg, bg;
  };
  // restFg passed is 1 (blue); boxBg / barBg from the scheme.
  const Case cases[] = {
      {1, true, 15, 15, 4},
      {1, false, 11, 1, 7},
      {0, true, 0, 0, 7},
      {0, false, 15, 1, 0},
  };
  for (const Case& k : cases) {
    ScreenFixture fx(k.scheme);
    const int bg = k.highlighted ? fx.app.colors.barBg : fx.app.colors.boxBg;
    PaintItem(fx.app, 5, 20, " C", "olor", bg, 1);
    // The text starts at column 20 with a blank, so 21 holds the C of the first part, 22 the first
    // letter of the second part and 25 the last letter.
    EXPECT_EQ(fx.con.Text(5, 20, 6), " Color");
    EXPECT_EQ(fx.con.Fg(5, 21), k.hotFg) << k.scheme << k.highlighted;
    EXPECT_EQ(fx.con.Fg(5, 22), k.restFg) << k.scheme << k.highlighted;
    EXPECT_EQ(fx.con.Bg(5, 25), k.bg);
  }
}

}  // namespace
}  // namespace tav
