// The values of the record screen: positions, widths, formats and colours in
// the three schemes, the region codes and the date-field repaint.
#include "browser/rich_record.h"
#include "browser/record_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "browser/record_form.h"
#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::ScreenFixture;

// Stamp of a local date and time.
uint32_t Stamp(int y, int mo, int d, int h, int mi, int s) {
  return LocalTimeToStamp(LocalTime{y, mo, d, h, mi, s});
}

// A record with a value in every field the screen shows.
UserRecord RichRecord() {
  UserRecord r = ScreenFixture::MakeRecord(0);
  test::FillShownFields(r);
  r.SetKeys(0x00000101);  // keys 1 and A
  r.SetDnFilesToday(3);
  r.SetDnKbToday(1234);
  r.SetMtxCrd(250);
  r.SetCallTot(42);
  r.SetMsgR(-5);
  r.SetDnFiles(17);
  r.SetDnKb(98765);
  r.SetMtxDbt(5);
  r.SetCallTdy(2);
  r.SetMsgW(300);
  r.SetUpFiles(4);
  r.SetUpKb(512);
  r.SetPCrd(1000);
  r.SetTimeTdy(60);
  r.SetScrW(132);
  r.SetLastFileScanDate(Stamp(2024, 2, 29, 0, 0, 0));
  r.SetPDbt(-20);
  r.SetTimeCrd(15);
  r.SetScrL(50);
  r.SetBits(0x01 | 0x02 | 0x20);  // HotKy, not chat-available, Tabs
  r.SetBits2(0x01 | 0x80 | 0x08); // BadLg, CLScr, full-screen editor off
  return r;
}

// Runs each test once per colour scheme, the parameter being the scheme number 0, 1 or 2. The
// texts must be the same in all three; only the colours may differ.
class RecordValues : public ::testing::TestWithParam<int> {
 protected:
  // 250 is the number of records, which the header shows after "of".
  RecordValues() : fx(GetParam(), 250) {
    fx.app.store.rec = RichRecord();
    // 29 characters of text and 26 blanks fill the 55 columns of a description line.
    fx.app.store.descLines[0] = std::string("First line of the description") + std::string(26, ' ');
  }
  std::string At(int row, int col, int len) const { return fx.Utf8(row, col, len); }
  ScreenFixture fx;
};

// One piece of text and the cell where it starts; rows and columns count from 1.
struct Expect {
  int row, col;
  std::string text;  // UTF-8
};

// Fills up to the width of a field, so that a comparison also proves the rest of the field blank.
// It counts bytes, which equal columns only for ASCII text, and it would cut a longer string.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

TEST_P(RecordValues, EveryValueAtItsPlace) {
  App& app = fx.app;
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  const std::vector<Expect> expected = {
      {2, 61, "d     1"},  // the number in 62-67 below a count of 100,000
      {2, 71, "   250"},
      {4, 3, Pad("Anna Brandt", 36)},
      {4, 49, "****************"},
      {4, 70, "         "},
      {5, 3, Pad("Bremen", 36)},
      {5, 49, "04/03/23    "},
      {5, 71, "7       "},
      {6, 10, Pad("annab", 29)},
      {6, 49, "Normal      "},
      {6, 71, "Deutsch "},
      {7, 10, Pad("0421-555", 29)},
      {7, 49, "Regular     "},
      {7, 71, "ANSI    "},
      {8, 10, Pad("0421-556", 29)},
      {8, 49, "Files of the"},
      {8, 71, "ZIP     "},
      {9, 10, "09/11/70"},
      {9, 24, "Female  "},
      {9, 49, "General chat"},
      {9, 71, "Zmodem  "},
      {10, 10, "02/01/20"},
      {10, 24, "03:04:06"},
      {10, 49, Pad("None", 30)},
      {11, 10, "06/05/24"},
      {11, 24, "07:08:10"},
      {11, 47, "1∙∙∙∙∙∙∙A∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙"},
      {13, 12, "       3"},
      {13, 21, "    1234"},
      {13, 41, "  2.50"},
      {13, 58, "   42"},
      {13, 71, "      -5"},
      {14, 12, "      17"},
      {14, 21, "   98765"},
      {14, 41, "  0.05"},
      {14, 58, "    2"},
      {14, 71, "     300"},
      {15, 12, "       4"},
      {15, 21, "     512"},
      {15, 39, "    1000"},
      {15, 58, "   60"},
      {15, 71, "     132"},
      {16, 21, "29/02/24"},
      {16, 39, "     -20"},
      {16, 58, "   15"},
      {16, 71, "      50"},
      {18, 3, "First line of the description"},
      {19, 3, std::string(55, ' ')},
      // Flag letters: BadLg Listd / ChatA CorEd / CLScr More / FScRd Nerd /
      // HotKy Tabs / IBMch UsdCr.
      {18, 68, "Y"}, {18, 78, "Y"}, {19, 68, "N"}, {19, 78, "N"}, {20, 68, "Y"},
      {20, 78, "N"}, {21, 68, "N"}, {21, 78, "N"}, {22, 68, "Y"}, {22, 78, "Y"},
      {23, 68, "N"}, {23, 78, "N"},
  };
  for (const Expect& e : expected) {
    int len = int(cp437::FromUtf8(e.text).size());
    EXPECT_EQ(At(e.row, e.col, len), e.text) << "at (" << e.row << ", " << e.col << ")";
  }
  // Every field of the record form is among them.
  for (const FormField& f : RecordForm()) {
    bool listed = false;
    for (const Expect& e : expected)
      listed = listed || (e.row == f.row && e.col <= f.col &&
                          f.col < e.col + int(cp437::FromUtf8(e.text).size()));
    EXPECT_TRUE(listed) << "the field at (" << f.row << ", " << f.col << ")";
  }
  // The frame and labels around the values are still there.
  EXPECT_EQ(At(2, 56, 6), "Record");
  EXPECT_EQ(At(2, 69, 2), "of");
  EXPECT_EQ(At(6, 3, 7), "Alias: ");
  EXPECT_EQ(At(15, 63, 8), "  ScrW: ");
}

TEST_P(RecordValues, ValueColoursFollowTheScheme) {
  App& app = fx.app;
  const ColorScheme& c = app.colors;
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  const int scheme = GetParam();
  // Scheme 2 has its own value colours, 14 on 0; the other two use 15 on the screen background.
  const int valueFg = scheme == 2 ? 14 : 15;
  const int valueBg = scheme == 2 ? 0 : c.screenBg;
  // A sample of cells from the different blocks: names, right-hand column, dates, key list,
  // counters and flag letters.
  for (auto [row, col] : std::vector<std::pair<int, int>>{
           {4, 3}, {4, 49}, {6, 49}, {9, 10}, {11, 47}, {13, 58}, {16, 71}, {18, 68}, {23, 78}}) {
    EXPECT_EQ(fx.con.Fg(row, col), valueFg) << row << "," << col;
    EXPECT_EQ(fx.con.Bg(row, col), valueBg) << row << "," << col;
  }
  // Header numbers: bright white, on the title row's background.
  EXPECT_EQ(fx.con.Fg(2, 67), 15);
  EXPECT_EQ(fx.con.Bg(2, 67), scheme == 2 ? c.barBg : c.screenBg);
  // The password-change date in white; the description in light magenta.
  EXPECT_EQ(fx.con.Fg(5, 49), c.white);
  EXPECT_EQ(fx.con.Fg(18, 3), c.lightMagenta);
  EXPECT_EQ(fx.con.Bg(18, 3), scheme == 2 ? 0 : c.screenBg);
}

// The record is repainted in the same fixture for each status, so every marker must also wipe out
// the one before it. Status 3 comes after 4 and -1 after 3, and both must leave nine blanks where
// " TAGGED! " stood.
TEST_P(RecordValues, StatusMarkers) {
  App& app = fx.app;
  const ColorScheme& c = app.colors;
  struct Case {
    int16_t status;
    const char* marker;
  };
  // The status is compared as a whole number, not as bits: 3 shows neither the marker of 1 nor
  // that of 2.
  for (Case k : {Case{0, "         "}, Case{1, "  DELETED"}, Case{2, "PERMANENT"},
                 Case{4, " TAGGED! "}, Case{3, "         "}, Case{-1, "         "}}) {
    app.store.rec.SetStatus(k.status);
    PaintRecordValues(app, Region::kAll);
    EXPECT_EQ(At(4, 70, 9), k.marker) << k.status;
    if (k.status == 4) {
      // The tag marker stands out by its bar background, which starts at its leading blank in
      // column 70. In the mono scheme its text is 0 instead of 15.
      EXPECT_EQ(fx.con.Fg(4, 70), GetParam() == 0 ? 0 : 15);
      EXPECT_EQ(fx.con.Bg(4, 70), c.barBg);
    } else {
      // Column 72 is the "D" of "  DELETED". The colours are checked there even for a status that
      // shows only blanks.
      EXPECT_EQ(fx.con.Fg(4, 72), c.lightRed);
      EXPECT_EQ(fx.con.Bg(4, 72), c.screenBg);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, RecordValues, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                           // These names become the last part of the test names, so gtest accepts
                           // only letters, digits and underscores in them, and no two may be
                           // equal.
                           return std::string(info.param == 0 ? "Mono"
                                              : info.param == 1 ? "Color1"
                                                                : "Color2");
                         });

TEST(RecordValuesEdges, OddValuesShowBlanksOrTheirLimits) {
  ScreenFixture fx(1, 3);
  App& app = fx.app;
  UserRecord& r = app.store.rec;
  // A valid level is painted first so that the field holds text. The blanks expected after level 3
  // then prove that an unknown value clears the field and does not merely skip it.
  r.SetHelpLvl(6);
  PaintRecordValues(app, Region::kAll);
  ASSERT_EQ(fx.Utf8(7, 49, 12), "Novice      ");

  // With day 0 both dates read "Unknown", but the times differ: the first call's time is blanked,
  // while the last call's still shows 13:14:16.
  r.SetFCall(Stamp(2020, 1, 0, 13, 14, 16));  // day 0
  r.SetLCall(Stamp(2020, 1, 0, 13, 14, 16));
  r.SetHelpLvl(3);
  r.SetLang(9);
  r.SetSex(5);
  // 123.45 fills all six columns of the credit field, as 65535 fills the five of the call count.
  r.SetMtxCrd(12345);
  r.SetCallTot(65535);
  r.SetScrW(80);
  // Nine digits do not fit columns 71-78, so the field shows eight asterisks rather than a cut
  // number that would look valid.
  r.SetMsgR(123456789);  // wider than its eight columns
  r.SetFilComp(200);     // an archiver the table does not hold
  PaintRecordValues(app, Region::kAll);
  EXPECT_EQ(fx.Utf8(10, 10, 8), "Unknown ");
  EXPECT_EQ(fx.Utf8(10, 24, 8), "        ");
  EXPECT_EQ(fx.Utf8(11, 10, 8), "Unknown ");
  EXPECT_EQ(fx.Utf8(11, 24, 8), "13:14:16");
  EXPECT_EQ(fx.Utf8(7, 49, 12), std::string(12, ' '));
  EXPECT_EQ(fx.Utf8(6, 71, 8), std::string(8, ' '));
  EXPECT_EQ(fx.Utf8(9, 24, 8), std::string(8, ' '));
  EXPECT_EQ(fx.Utf8(13, 41, 6), "123.45");
  EXPECT_EQ(fx.Utf8(13, 58, 5), "65535");
  EXPECT_EQ(fx.Utf8(15, 71, 8), "      80");
  EXPECT_EQ(fx.Utf8(13, 71, 8), "********");
  // The frame was not painted in this test, so columns 79 and 80 are blank unless a value runs
  // over into them.
  EXPECT_EQ(fx.Utf8(13, 79, 2), "  ") << "the frame column is never overwritten";
  EXPECT_EQ(fx.Utf8(8, 71, 8), std::string(8, ' '));
}

TEST(RecordValuesEdges, HeaderNumbersRightAligned) {
  ScreenFixture fx(2, 250);
  PaintRecordScreen(fx.app, Region::kAll);
  PaintRecordValues(fx.app, Region::kAll);
  EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     1 of   250");
  // The store counts records from 0 and the screen from 1, so 249 shows as 250.
  fx.app.store.currentRecord = 249;
  PaintRecordValues(fx.app, Region::kAll);
  EXPECT_EQ(fx.Utf8(2, 63, 5), "  250");
  // A sixth digit takes the blank in front; wider numbers never reach "of".
  fx.app.store.currentRecord = 123455;
  PaintRecordValues(fx.app, Region::kAll);
  EXPECT_EQ(fx.Utf8(2, 56, 15), "Record123456 of");
  // Shown as 12345678, eight digits for the six columns 62-67, hence six asterisks.
  fx.app.store.currentRecord = 12345677;
  PaintRecordValues(fx.app, Region::kAll);
  EXPECT_EQ(fx.Utf8(2, 56, 15), "Record****** of");
}

// Up to five digits the count ends at column 76. Longer ones grow to the right, as far as column
// 78: 100000 takes columns 72-77 and 9999999 takes 72-78. Eight digits become seven asterisks.
TEST(RecordValuesEdges, LongCountsKeepTheBlankAfterOf) {
  struct Case {
    int32_t count;
    const char* shown;  // columns 69-78
  };
  const Case cases[] = {
      {99'999, "of 99999  "},
      {100'000, "of 100000 "},
      {9'999'999, "of 9999999"},
      {10'000'000, "of *******"},
  };
  ScreenFixture fx(2, 3);
  PaintRecordScreen(fx.app, Region::kAll);
  for (const Case& c : cases) {
    // highestRecord is the index of the last record, one less than the count shown.
    fx.app.store.highestRecord = c.count - 1;
    PaintRecordValues(fx.app, Region::kAll);
    EXPECT_EQ(fx.Utf8(2, 69, 10), c.shown) << c.count;
    EXPECT_EQ(fx.Utf8(2, 79, 2), " │") << c.count;
  }
  // A count that shrinks leaves no digit of the longer one behind.
  fx.app.store.highestRecord = 249;
  PaintRecordValues(fx.app, Region::kAll);
  EXPECT_EQ(fx.Utf8(2, 69, 10), "of   250  ");
}

TEST(RecordValuesEdges, TextFieldsStopAtTheirNul) {
  ScreenFixture fx(1, 3);
  UserRecord& r = fx.app.store.rec;
  // Fills all 36 columns, so the painter must stop at the field's width and not rely on finding a
  // NUL.
  std::string full(36, 'N');
  r.SetName(full);
  // The NUL is added as a character because a plain literal would end there. The bytes behind it
  // must not reach the screen.
  std::string city = std::string("Bonn") + '\0' + "junk after the nul";
  r.SetRaw(UserRecord::kCityOff, 36, city);
  PaintRecordValues(fx.app, Region::kAll);
  EXPECT_EQ(fx.Utf8(4, 3, 36), full);
  EXPECT_EQ(fx.Utf8(5, 3, 36), "Bonn" + std::string(32, ' '));
}

// Needs both the setting and a privilege below the sysop level: with showPassword still on,
// raising the record to 100 brings the asterisks back.
TEST(RecordValuesEdges, PasswordInClearOnlyWhereAllowed) {
  ScreenFixture fx(1, 3);
  App& app = fx.app;
  app.store.rec.SetPassword("opensesame");
  app.cfg.showPassword = true;
  PaintRecordValues(app, Region::kAll);
  EXPECT_EQ(fx.Utf8(4, 49, 16), "opensesame      ");
  app.store.rec.SetPriv(100);  // the sysop level
  PaintRecordValues(app, Region::kAll);
  EXPECT_EQ(fx.Utf8(4, 49, 16), "****************");
}

TEST(RecordValuesEdges, RestoreModeShowsTheBannerInsteadOfTheDescription) {
  ScreenFixture fx(2, 3);
  App& app = fx.app;
  // The second description line belongs on row 19, where the banner goes; filling all 55 columns
  // would reveal any cell the banner leaves uncovered.
  app.store.descLines[1] = std::string(55, 'd');
  app.store.restoreMode = true;
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  EXPECT_EQ(fx.Utf8(19, 3, 55), "│       RESTORE USER MODE!  Space toggles tags.       │");
  EXPECT_TRUE(app.browser.legendGreyed);
}

// Which cells each region code paints: the rows it must reach, and cells on
// both sides of its start and end.
struct RegionCase {
  int region;
  // Compared as an exact set, so a row painted too many fails as well as one too few.
  std::set<int> rows;               // rows with at least one painted cell
  // Single cells, needed where a region starts or ends in the middle of a row, which the row set
  // cannot show.
  std::vector<std::pair<int, int>> painted, untouched;
};

TEST(RecordValuesRegions, EachRegionPaintsOnlyItsValues) {
  // Rows 1, 3, 12, 17, 24 and 25 hold no values and must stay untouched even in a full paint.
  const std::set<int> all = {2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23};
  // Codes 7, 8, 9 and 99 paint everything, just as 0 does. Region 4 stops inside row 9, after
  // column 49 and before column 71; region 11 takes only the middle of rows 13-16.
  const std::vector<RegionCase> cases = {
      {0, all, {{2, 67}, {23, 78}}, {}},
      {7, all, {}, {}},
      {8, all, {}, {}},
      {9, all, {}, {}},
      {99, all, {}, {}},
      {1, {2, 4, 5, 6, 7, 8, 9, 10, 11}, {{2, 63}, {11, 78}}, {}},
      {2, {2, 4, 5, 6, 7, 8, 9, 10, 11}, {{4, 70}, {11, 47}}, {}},
      {3, {6, 7, 8, 9, 10, 11}, {{6, 10}, {9, 71}, {11, 47}}, {}},
      {5, {6, 7, 8, 9, 10, 11}, {}, {}},
      {4, {6, 7, 8, 9}, {{6, 10}, {9, 49}}, {{9, 71}}},
      {6, {6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23}, {{23, 78}}, {}},
      {10, {6, 7, 8, 9, 10, 11, 13, 14, 15}, {{13, 12}, {15, 39}}, {{15, 58}, {15, 71}}},
      {11, {13, 14, 15, 16}, {{13, 41}, {14, 12}, {16, 39}}, {{13, 12}, {13, 21}, {16, 58}, {16, 71}}},
      {12, {5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20}, {{5, 3}, {16, 71}, {20, 3}},
       {{18, 68}, {18, 78}}},
  };
  for (const RegionCase& k : cases) {
    ScreenFixture fx(1, 3);
    // Covers the screen with '#', so a cell that still holds one was not painted.
    // PaintRecordScreen is left out, since its labels would count as painted cells.
    fx.Fill();
    PaintRecordValues(fx.app, Region(k.region));
    std::set<int> touched;
    for (int row = 1; row <= 25; ++row)
      if (!fx.RowUntouched(row)) touched.insert(row);
    EXPECT_EQ(touched, k.rows) << "region " << k.region;
    for (auto [r, c] : k.painted)
      EXPECT_NE(fx.con.At(r, c).ch, '#') << "region " << k.region << " (" << r << ", " << c << ")";
    for (auto [r, c] : k.untouched)
      EXPECT_EQ(fx.con.At(r, c).ch, '#') << "region " << k.region << " (" << r << ", " << c << ")";
  }
}

// A region repaint over an intact screen changes no cell: every value is
// painted the same way whichever region paints it.
TEST(RecordValuesRepaint, RegionRepaintsMatchTheFullPaint) {
  for (int scheme : {0, 1, 2}) {
    ScreenFixture fx(scheme, 3);
    fx.app.store.rec = RichRecord();
    PaintRecordScreen(fx.app, Region::kAll);
    PaintRecordValues(fx.app, Region::kAll);
    // A copy of the cells, which the repaints below cannot change.
    const auto before = fx.con.Cells();
    // The screen is not reset between regions, so one wrong cell can make later regions fail too;
    // the first failure names the region to look at.
    for (int region = 1; region <= 12; ++region) {
      PaintRecordScreen(fx.app, Region(region));
      PaintRecordValues(fx.app, Region(region));
      EXPECT_TRUE(fx.con.Cells() == before) << "scheme " << scheme << " region " << region;
    }
    RepaintDateFields(fx.app);
    EXPECT_TRUE(fx.con.Cells() == before) << "scheme " << scheme << " date fields";
  }
}

TEST(RecordValuesRepaint, UnderBoxesRepaintsRows13To16Only) {
  ScreenFixture fx(2, 3);
  App& app = fx.app;
  app.store.rec.SetCallTot(777);
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  // A box over rows 13-16.
  for (int r = 13; r <= 16; ++r) fx.con.PrintAt(r, 29, std::string(28, 'X'));
  fx.con.PrintAt(12, 29, "X");
  RepaintUnderBoxes(app);
  // The box covered columns 29-56 and with them most of this label, which starts at column 47. The
  // repaint must therefore bring back labels as well as values.
  EXPECT_EQ(fx.Utf8(13, 47, 16), "  CallTot:   777");
  EXPECT_EQ(fx.Utf8(16, 29, 10), "    PDbt: ");
  EXPECT_EQ(fx.Utf8(12, 29, 1), "X") << "row 12 is not part of the repaint";
}

TEST(RecordValuesRepaint, DateFieldsFollowANewDateFormat) {
  ScreenFixture fx(1, 3);
  App& app = fx.app;
  app.store.rec = RichRecord();
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  // A dialog box over rows 6-11 from column 49 on.
  for (int r = 6; r <= 11; ++r) fx.con.PrintAt(r, 49, std::string(30, 'X'));
  // Format 2 puts the year first: 9 November 1970 changes from 09/11/70 to 70/11/09.
  app.cfg.dateFormat = 2;
  RepaintDateFields(app);
  // Thirteen columns are read for a twelve-column value, so the blank in column 61 must have lost
  // its "X" too.
  EXPECT_EQ(fx.Utf8(6, 49, 13), "Normal       ");
  EXPECT_EQ(fx.Utf8(7, 49, 13), "Regular      ");
  EXPECT_EQ(fx.Utf8(8, 49, 13), "Files of the ");
  EXPECT_EQ(fx.Utf8(9, 49, 13), "General chat ");
  EXPECT_EQ(fx.Utf8(10, 49, 30), "None" + std::string(26, ' '));
  // Column 50 is the fourth cell of the key list, which puts the "A" of column 55 sixth in this
  // piece.
  EXPECT_EQ(fx.Utf8(11, 50, 12), "∙∙∙∙∙A∙∙∙∙∙∙");
  EXPECT_EQ(fx.Utf8(9, 10, 8), "70/11/09");
  EXPECT_EQ(fx.Utf8(10, 10, 8), "20/01/02");
  EXPECT_EQ(fx.Utf8(11, 10, 8), "24/05/06");
  // This date and the one on row 5 lie outside the box; they must change because of the new format
  // alone.
  EXPECT_EQ(fx.Utf8(16, 21, 8), "24/02/29");
  EXPECT_EQ(fx.Utf8(5, 49, 8), "23/03/04");
  EXPECT_EQ(fx.con.Bg(9, 61), app.colors.screenBg);
}

}  // namespace
}  // namespace tav
