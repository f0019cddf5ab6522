// The static record screen and its region codes, the description pane, the
// restore-mode banner, the Alt-key toggles and the one-byte number editor.
#include "browser/record_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "startup/startup_state.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::Rep;
using test::ScreenFixture;
using test::ScreenTest;

const std::string kEnter = "\r";
// Clears what the number editor already holds, so the typed digits replace the old text instead of
// mixing with it.
const std::string kCtrlEnd = key::Ext(key::kCtrlEnd);

// The parameter is the colour scheme number. The test also uses it to index its three-row legend
// table, so a further scheme needs a row there before its number joins the instantiated values.
class RecordScreenTest : public ScreenTest, public ::testing::WithParamInterface<int> {};

// PaintRecordValues is not called here, so what is checked is the fixed frame, labels and legend
// alone. Rows and columns count from 1 on a screen 80 columns wide.
TEST_P(RecordScreenTest, Region0FrameTitleLabelsLegend) {
  const int scheme = GetParam();
  fx.SetScheme(scheme);
  const ColorScheme& c = app.colors;
  PaintRecordScreen(app, Region::kAll);

  const std::string dash = "─";
  EXPECT_EQ(fx.Utf8(1, 1, 80), "┌" + Rep(dash, 78) + "┐");
  EXPECT_EQ(fx.Utf8(3, 1, 80), "├" + Rep(dash, 78) + "┤");
  EXPECT_EQ(fx.Utf8(12, 1, 80), "├" + Rep(dash, 78) + "┤");
  // The widths add up to the full row: 1 + 22 + 14 + 21 puts the upper joint on column 59, and 20
  // dashes more put the right edge on column 80. Column 59 is the divider that rows 18 to 23
  // continue and row 24 closes.
  EXPECT_EQ(fx.Utf8(17, 1, 80), "├" + Rep(dash, 22) + "┤Description:├" + Rep(dash, 21) +
                                    "┬" + Rep(dash, 20) + "┤");
  EXPECT_EQ(fx.Utf8(21, 1, 59), "├" + Rep(dash, 57) + "┤");
  EXPECT_EQ(fx.Utf8(24, 1, 80), "└" + Rep(dash, 57) + "┴" + Rep(dash, 20) + "┘");
  for (int row : {2, 4, 11, 13, 16}) {
    EXPECT_EQ(fx.Utf8(row, 1, 1), "│") << row;
    EXPECT_EQ(fx.Utf8(row, 80, 1), "│") << row;
  }
  for (int row : {18, 20, 21, 22, 23}) EXPECT_EQ(fx.Utf8(row, 80, 1), "│") << row;
  // Row 21 is left out because its column 59 holds a joint, already matched as the last of the 59
  // cells compared above.
  for (int row : {18, 20, 22, 23}) EXPECT_EQ(fx.Utf8(row, 59, 1), "│") << row;
  EXPECT_EQ(con.Fg(1, 1), c.textFg);
  EXPECT_EQ(con.Bg(1, 1), c.screenBg);
  // Nothing scrolled off the top when row 24 was printed.
  EXPECT_EQ(fx.Utf8(1, 1, 1), "┌");

  // Title row.
  EXPECT_EQ(fx.Utf8(2, 3, 8), "  TAV²  ");
  EXPECT_EQ(con.Text(2, 11, 7), StartupState::kVersion);
  EXPECT_EQ(con.Text(2, 19, 8), std::string(kTitleNotice));
  EXPECT_EQ(fx.Utf8(2, 29, 1), "∙");
  EXPECT_EQ(con.Text(2, 32, 19), "Corvina User Editor");
  EXPECT_EQ(fx.Utf8(2, 53, 1), "∙");
  EXPECT_EQ(con.Text(2, 56, 6), "Record");
  EXPECT_EQ(con.Text(2, 69, 2), "of");
  // Only scheme 2 gives the title a bar. It spans columns 3 to 78, so columns 2 and 79 must still
  // show the screen background.
  const int titleBg = scheme == 2 ? c.barBg : c.screenBg;
  for (int col : {3, 32, 56, 78}) {
    EXPECT_EQ(con.Bg(2, col), titleBg) << col;
    EXPECT_EQ(con.Fg(2, col), c.textFg) << col;
  }
  EXPECT_EQ(con.Bg(2, 2), c.screenBg);
  EXPECT_EQ(con.Bg(2, 79), c.screenBg);

  // Labels with their hot letters, statistics and pane labels.
  EXPECT_EQ(con.Text(4, 39, 9), "  PassWd:");
  // The label starts at column 39 with two blanks, so its seventh character, the W, falls on
  // column 45.
  EXPECT_EQ(con.Fg(4, 45), c.lightCyan);  // W
  EXPECT_EQ(con.Fg(4, 44), c.textFg);
  EXPECT_EQ(con.Text(9, 40, 9), "MsgARea: ");
  EXPECT_EQ(con.Fg(9, 44), c.lightCyan);  // R
  EXPECT_EQ(con.Text(10, 40, 9), "EXpire:  ");
  EXPECT_EQ(con.Fg(10, 41), c.lightCyan);  // X
  EXPECT_EQ(con.Fg(10, 40), c.textFg);
  EXPECT_EQ(con.Text(5, 39, 9), "  LPWChg:");
  // This label has no hot letter, so all nine of its cells must carry the plain text colour.
  for (int col = 39; col < 48; ++col) EXPECT_EQ(con.Fg(5, col), c.textFg);
  EXPECT_EQ(con.Text(16, 3, 18), "LastFileScanDate: ");
  EXPECT_EQ(con.Text(15, 29, 10), "kb  PCrd: ");
  EXPECT_EQ(con.Fg(13, 3), c.statsFg);
  EXPECT_EQ(con.Text(23, 71, 6), "UsdCr:");
  EXPECT_EQ(con.Text(20, 72, 5), "More:");
  EXPECT_EQ(con.Fg(18, 61), c.paneFg);

  // Legend: hot letters and text in the scheme's two colours.
  EXPECT_EQ(con.Text(22, 3, 55), "Access ARea Comp Del Edit EXp Flags Goto Help Jump Keys");
  EXPECT_EQ(con.Text(23, 3, 55), "Lang LIst Nulls Perm PWord Search Tran Vid    F1 = Help");
  struct Legend {
    int hot, text, bg;
  };
  // Indexed by scheme number, so the order of the rows must stay 0, 1, 2.
  const Legend legend[3] = {{15, 7, 0}, {11, 14, 1}, {4, 0, 7}};
  const Legend& l = legend[scheme];
  // The hot cell is the first letter of a word, except where a second capital marks the key: ARea
  // starts at column 10 but its R at 11 is hot, and EXp starts at 29 with its X at 30.
  for (int col : {3, 11, 15, 20, 24, 30, 33, 39, 44, 49, 54}) {
    EXPECT_EQ(con.Fg(22, col), l.hot) << "row 22 col " << col;
    EXPECT_EQ(con.Bg(22, col), l.bg) << col;
  }
  // Columns 49 and 50 are both listed because F1 is hot as a whole, while LIst and PWord are hot
  // on their second letter, at columns 9 and 25.
  for (int col : {3, 9, 13, 19, 25, 30, 37, 42, 49, 50}) EXPECT_EQ(con.Fg(23, col), l.hot) << col;
  for (int col : {4, 10, 45, 57}) {
    EXPECT_EQ(con.Fg(22, col), l.text) << col;
    EXPECT_EQ(con.Bg(22, col), l.bg) << col;
  }
  EXPECT_EQ(con.Fg(23, 51), l.text);
  // The legend text is 55 columns wide from column 3 and ends at 57, so its background must stop
  // there. The next check makes sure the legend's colours are not left set for whatever prints
  // afterwards.
  EXPECT_EQ(con.Bg(22, 58), c.screenBg);
  EXPECT_EQ(con.CurBg(), c.screenBg);
}

INSTANTIATE_TEST_SUITE_P(Schemes, RecordScreenTest, ::testing::Values(0, 1, 2));

// The hot letter of a label is the command key of its field: exactly one
// cell of each such label is lightCyan, and it holds that key.
TEST_F(ScreenTest, EveryLabelHotLetterIsTheCommandKey) {
  fx.SetScheme(1);
  const ColorScheme& c = app.colors;
  PaintRecordScreen(app, Region::kAll);
  // The length covers a label's colon and blanks too, because the loop below checks the colours of
  // every cell in that span.
  struct Hot {
    int row, col, len;
    char key;  // 0 = a label without a hot letter
  };
  const Hot labels[] = {
      {4, 39, 9, 'W'},  {5, 39, 9, 0},    {5, 64, 7, 'N'},  {6, 3, 7, 0},   {6, 39, 10, 'A'},
      {6, 61, 10, 'L'}, {7, 3, 7, 0},     {7, 39, 10, 'H'}, {7, 61, 10, 'V'}, {8, 3, 7, 0},
      {8, 39, 10, 'R'}, {8, 61, 10, 'C'}, {9, 3, 7, 0},     {9, 18, 6, 0},  {9, 40, 9, 'R'},
      {9, 61, 10, 'T'}, {10, 3, 7, 0},    {10, 18, 6, 0},   {10, 40, 9, 'X'}, {11, 3, 7, 0},
      {11, 18, 6, 0},   {11, 40, 7, 'K'},
  };
  for (const Hot& l : labels) {
    int hotCells = 0;
    for (int col = l.col; col < l.col + l.len; ++col) {
      EXPECT_EQ(con.Bg(l.row, col), c.screenBg);
      if (con.Fg(l.row, col) == c.lightCyan) {
        ++hotCells;
        // For a label whose key is 0 this fails at any hot cell holding a character, and the count
        // after the loop must then be 0 as well.
        EXPECT_EQ(char(con.At(l.row, col).ch), l.key) << l.row << "," << l.col;
      } else {
        EXPECT_EQ(con.Fg(l.row, col), c.textFg) << l.row << "," << col;
      }
    }
    EXPECT_EQ(hotCells, l.key ? 1 : 0) << l.row << "," << l.col;
  }
  // Statistics labels and the flag pane have no hot letters, only their colour.
  for (int row = 13; row <= 16; ++row)
    for (int col : {3, 29, 47, 63}) EXPECT_EQ(con.Fg(row, col), c.statsFg) << row << "," << col;
  for (int row = 18; row <= 23; ++row)
    for (int col : {61, 66, 72, 76}) EXPECT_EQ(con.Fg(row, col), c.paneFg) << row << "," << col;
}

TEST(RecordScreenRegions, EachCodePaintsOnlyItsRows) {
  struct Case {
    int region;
    std::set<int> rows;
  };
  // Takes the set by value and returns it enlarged, so calls can be nested to build gaps:
  // range(range(r611, 13, 16), 18, 20) gives rows 6 to 11, 13 to 16 and 18 to 20.
  auto range = [](std::set<int> s, int from, int to) {
    for (int r = from; r <= to; ++r) s.insert(r);
    return s;
  };
  const std::set<int> none;
  const std::set<int> all = range(none, 1, 24);
  const std::set<int> r611 = range(none, 6, 11);
  // Codes 13 and -1 stand for values outside the known regions; they must paint the whole screen
  // just as 0 does.
  const Case cases[] = {
      {1, {22, 23}},
      {2, {2, 4, 5}},
      {3, r611},
      {5, r611},
      {6, r611},
      {4, range(none, 6, 9)},
      {7, range(none, 13, 16)},
      {11, range(none, 13, 16)},
      {8, range(range(r611, 13, 16), 18, 20)},
      {9, range(range(r611, 13, 16), 18, 23)},
      {10, range(r611, 13, 15)},
      {12, range(range(none, 9, 11), 13, 16)},
      {0, all},
      {13, all},
      {-1, all},
  };
  for (const Case& k : cases) {
    // A new fixture for each code, filled before painting, so that any row still holding the
    // filler was not written by this region.
    ScreenFixture fx(1);
    fx.Fill();
    PaintRecordScreen(fx.app, Region(k.region));
    // Row 25 is in none of the sets, so even a whole-screen paint has to leave it alone.
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(!fx.RowUntouched(row), k.rows.count(row) == 1)
          << "region " << k.region << " row " << row;
    if (k.region != 0 && k.region != 13 && k.region != -1 && k.region != 2) {
      // Partial regions paint labels only, never the frame.
      for (int row = 1; row <= 24; ++row) EXPECT_EQ(fx.con.Text(row, 1, 1), "#") << k.region;
    }
  }
}

// What a box leaves behind on the rows of a region is gone after the region's
// labels and values are repainted: the gaps between labels are static blanks.
TEST(RecordScreenRegions, RepaintRestoresCoveredRows) {
  struct Case {
    int region;
    std::vector<int> rows;  // rows covered, all of whose values the region repaints
  };
  // These lists can be shorter than the rows a region paints. Region 4 paints rows 6 to 9, for
  // example, but only 6 to 8 are covered here.
  const Case cases[] = {
      {2, {2, 4, 5}},          {3, {6, 7, 8, 9, 10, 11}},        {4, {6, 7, 8}},
      {5, {6, 11}},            {6, {6, 9, 10, 11}},              {8, {6, 11, 13, 16, 18, 20}},
      {9, {6, 13, 16, 18, 21, 22, 23}}, {10, {6, 11, 13, 14}}, {11, {14, 15}},
      {7, {14, 15}},           {12, {9, 10, 11, 13, 16}},
  };
  for (int scheme : {0, 1, 2}) {
    for (const Case& k : cases) {
      ScreenFixture fx(scheme);
      PaintRecordScreen(fx.app, Region::kAll);
      PaintRecordValues(fx.app, Region::kAll);
      const auto before = fx.con.Cells();
      // An odd colour pair as well as a foreign character, so a cell that gets its character back
      // but not its colours is still noticed.
      fx.con.SetColors(3, 6);
      for (int row : k.rows)
        for (int col = 2; col <= 79; ++col) {
          // Partial regions never repaint the frame, so the box must not cover it: column 59 is
          // the pane divider from row 17 down, and row 21 is a frame line left of it.
          if (row >= 17 && col == 59) continue;  // frame
          if (row == 21 && col < 59) continue;
          fx.con.PrintAt(row, col, "x");
        }
      // Labels first and values second, the order that also produced the reference cells.
      PaintRecordScreen(fx.app, Region(k.region));
      PaintRecordValues(fx.app, Region(k.region));
      for (int row : k.rows)
        for (int col = 1; col <= 80; ++col)
          ASSERT_EQ(fx.con.At(row, col), before[(row - 1) * 80 + col - 1])
              << "scheme " << scheme << " region " << k.region << " at (" << row << ", " << col
              << ")";
    }
  }
}

TEST_F(ScreenTest, DescriptionLinesPaintColumns2To58) {
  for (int scheme : {1, 2}) {
    fx.SetScheme(scheme);
    fx.Fill();
    // One line for each of rows 18 to 20. At 55 characters a line fills columns 3 to 57, with a
    // blank on either side at 2 and 58.
    app.store.descLines = {std::string(55, 'a'), "short", std::string(55, 'c')};
    PaintDescriptionLines(app);
    EXPECT_TRUE(fx.RowUntouched(17));
    EXPECT_TRUE(fx.RowUntouched(21));
    EXPECT_EQ(con.Text(18, 1, 59), "# " + std::string(55, 'a') + " #");
    // A short line is padded to the full 57 cells, 6 for the blank and the word plus 51 blanks, so
    // nothing of a longer previous line stays visible.
    EXPECT_EQ(con.Text(19, 2, 57), " short" + std::string(51, ' '));
    EXPECT_EQ(con.Fg(18, 3), app.colors.lightMagenta);
    EXPECT_EQ(con.Bg(18, 3), scheme == 2 ? 0 : app.colors.screenBg);
    EXPECT_EQ(con.Bg(18, 2), app.colors.screenBg);
    EXPECT_EQ(con.Bg(20, 58), app.colors.screenBg);
  }
}

TEST_F(ScreenTest, RestoreBannerGreysTheLegendOnce) {
  for (int scheme : {0, 1, 2}) {
    fx.SetScheme(scheme);
    // The flag outlives a change of scheme. Without this reset the second and third schemes would
    // find the legend marked as greyed and the banner would leave it in full colour.
    app.browser.legendGreyed = false;
    PaintRecordScreen(app, Region::kAll);
    ShowRestoreModeBanner(app);
    const ColorScheme& c = app.colors;
    EXPECT_EQ(fx.Utf8(18, 3, 55), "┌" + Rep("─", 53) + "┐");
    EXPECT_EQ(fx.Utf8(19, 3, 55), "│       RESTORE USER MODE!  Space toggles tags.       │");
    EXPECT_EQ(fx.Utf8(20, 3, 55), "└" + Rep("─", 53) + "┘");
    EXPECT_EQ(con.Fg(19, 10), scheme == 0 ? 0 : c.brightWhite);
    EXPECT_EQ(con.Bg(19, 10), c.barBg);
    EXPECT_TRUE(app.browser.legendGreyed);
    // Scheme 2 dims to black on the box background; the other two dim to white on the screen
    // background.
    const int dimFg = scheme == 2 ? 0 : c.white, dimBg = scheme == 2 ? c.boxBg : c.screenBg;
    for (auto [row, col] : {std::pair{22, 3}, {22, 11}, {22, 44}, {22, 54}, {23, 3}, {23, 13},
                            {23, 25}, {23, 37}, {23, 42}}) {
      EXPECT_EQ(con.Fg(row, col), dimFg) << scheme << " " << row << "," << col;
      EXPECT_EQ(con.Bg(row, col), dimBg) << scheme << " " << row << "," << col;
    }
    // Goto, Jump, LIst, Search and F1 keep their hot colour.
    for (auto [row, col] : {std::pair{22, 39}, {22, 49}, {23, 9}, {23, 30}, {23, 49}})
      EXPECT_EQ(con.Fg(row, col), scheme == 0 ? 15 : scheme == 1 ? 11 : 4) << row << "," << col;

    // Once greyed, the next banner leaves a repainted legend alone.
    PaintRecordScreen(app, Region::kLegend);
    ShowRestoreModeBanner(app);
    EXPECT_EQ(con.Fg(22, 3), scheme == 0 ? 15 : scheme == 1 ? 11 : 4);
  }
}

TEST_F(ScreenTest, AltATwiceRestoresKeysAndLeavesRecordModified) {
  app.store.rec.SetKeys(0x00000003);  // keys 1 and 2
  // The browser keeps the displayed key text beside the record's bits, so the set-up brings both
  // into agreement before toggling.
  app.browser.keysText = KeysToText(0x00000003);
  ToggleKeyByAltKey(app, 30);  // Alt-A: position 9
  // Position 9 is bit 8, so 0x003 becomes 0x103, and the letter shows at column 47 + 8 = 55.
  EXPECT_EQ(app.store.rec.Keys(), 0x103u);
  EXPECT_TRUE(app.store.recordModified);
  EXPECT_EQ(con.Text(11, 47, 32), KeysToText(0x103));
  EXPECT_EQ(app.browser.keysText, KeysToText(0x103));
  EXPECT_EQ(con.Fg(11, 55), 14);  // Color2: yellow on black
  EXPECT_EQ(con.Bg(11, 55), 0);
  ToggleKeyByAltKey(app, 30);
  EXPECT_EQ(app.store.rec.Keys(), 0x3u);
  EXPECT_EQ(app.browser.keysText, KeysToText(0x3));
  EXPECT_EQ(con.Text(11, 47, 32), KeysToText(0x3));
  // The keys are back at their first value, yet the flag stays set: a toggle marks the record and
  // does not compare it with what it was.
  EXPECT_TRUE(app.store.recordModified);
}

TEST_F(ScreenTest, AltKeysToggleDigitsAndLastLetterInColour1) {
  fx.SetScheme(1);
  app.store.rec.SetKeys(0);
  ToggleKeyByAltKey(app, 127);  // Alt-8
  ToggleKeyByAltKey(app, 45);   // Alt-X
  // The digits take positions 1 to 8 and the letters A to X positions 9 to 32. Alt-8 is therefore
  // bit 7 at column 54, and Alt-X bit 31 at column 78.
  EXPECT_EQ(app.store.rec.Keys(), 0x80000080u);
  EXPECT_EQ(con.Text(11, 54, 1), "8");
  EXPECT_EQ(con.Text(11, 78, 1), "X");
  EXPECT_EQ(con.Fg(11, 78), 15);
  EXPECT_EQ(con.Bg(11, 78), 1);
}

TEST_F(ScreenTest, EditByteKeepsOutOfRangeAndRepaints) {
  struct Case {
    uint8_t before;
    std::string typed;  // after clearing; empty = Enter on the old text
    uint8_t after;
    bool modified;
    std::string shown;
  };
  // 300 does not fit in a byte, so the old 80 stays and the record is not marked. Enter on the
  // unchanged 80 does mark it, since acceptance counts and not a difference.
  const Case cases[] = {
      {80, "25", 25, true, "25 "},  {80, "300", 80, false, "80 "}, {80, "255", 255, true, "255"},
      {80, "", 80, true, "80 "},    {80, "0", 0, true, "0  "},
  };
  for (const Case& k : cases) {
    app.store.recordModified = false;
    if (!k.typed.empty()) kb.Push(kCtrlEnd);
    kb.Type(k.typed);
    // All keys are queued before EditByte is called, because it reads them while it runs.
    kb.Push(kEnter);
    uint8_t v = k.before;
    EditByte(app, v, 15, 76);
    EXPECT_EQ(v, k.after) << k.typed;
    EXPECT_EQ(app.store.recordModified, k.modified) << k.typed;
    // All three cells are compared, so a rejected 300 must be replaced by "80 " and a shorter
    // number must blank the digits left over.
    EXPECT_EQ(con.Text(15, 76, 3), k.shown) << k.typed;
    EXPECT_EQ(con.Fg(15, 76), 14);  // value colour of Color2
    EXPECT_EQ(con.Bg(15, 76), 0);
  }
}

}  // namespace
}  // namespace tav
