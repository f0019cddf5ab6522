// The record screen's fields as the screen shows them, kept as data: every
// cell and colour of the screen for two records in the three schemes, the
// cells each region code repaints, the date repaint, the field editor's
// cells (highlighted and not), where the cursor goes from each cell for
// every moving key, how each cell's editor opens and what an edit stores.
// The data were read from the screen before the record form table existed;
// whatever derives the screen from that table must give the same.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "browser/rich_record.h"
#include "browser/field_edit_mode.h"
#include "browser/record_screen.h"
#include "browser/screen_capture.h"
#include "platform/keyboard.h"
#include "support/doubles.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::ChangedRuns;
using test::Colours;
using test::CursorState;
using test::FillMarkers;
using test::RowText;
using test::ScreenFixture;
using test::Written;
using test::WrittenCells;

uint32_t Stamp(int y, int mo, int d, int h, int mi, int s) {
  return LocalTimeToStamp(LocalTime{y, mo, d, h, mi, s});
}

// A value in every field the screen shows; tagged, with a dated demotion
// and the password in clear.
UserRecord FullRecord() {
  UserRecord r = ScreenFixture::MakeRecord(1);
  test::FillShownFields(r);
  r.SetExpireFlags(5);
  r.SetExpireDate(Stamp(2025, 1, 31, 0, 0, 0));
  r.SetExpireClass(10);
  r.SetKeys(0x80000101);  // keys 1, A and X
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
  r.SetStatus(4);
  r.SetBits(0x01 | 0x02 | 0x20);   // HotKy, not chat-available, Tabs
  r.SetBits2(0x01 | 0x80 | 0x08);  // BadLg, CLScr, full-screen editor off
  return r;
}

// Values at their limits and beyond, deleted, shown in restore mode.
UserRecord OddRecord() {
  UserRecord r = ScreenFixture::MakeRecord(0);
  r.SetName(std::string(36, 'N'));
  r.SetRaw(UserRecord::kCityOff, 36, std::string("Bonn") + '\0' + "junk after the nul");
  r.SetPassword("hidden");
  r.SetBits(0x40 | 0x80 | 0x10 | 0x04 | 0x08);  // stored encrypted, Rip, hidden, FScRd, Nerd
  r.SetBits2(0x02 | 0x40 | 0x10);
  r.SetVidMode(1);
  r.SetHelpLvl(3);
  r.SetLang(9);
  r.SetSex(5);
  r.SetFilComp(200);
  r.SetFilTran(1);
  r.SetFCall(Stamp(2020, 1, 0, 13, 14, 16));  // day 0: no date
  r.SetLCall(Stamp(2020, 1, 0, 13, 14, 16));
  r.SetExpireFlags(6);
  r.SetExpireMinutes(90);
  r.SetExpireClass(77);  // a class the table does not hold
  r.SetMtxCrd(65535);
  r.SetCallTot(65535);
  r.SetMsgR(123456789);  // wider than its eight columns
  r.SetDnKb(-2147483647 - 1);
  r.SetScrW(255);
  r.SetScrL(0);
  r.SetStatus(1);
  return r;
}

enum Which { kFull, kOdd };

// A screen fixture holding one of the records, its description, the date
// format and the position it is shown at.
struct Bed {
  Bed(int scheme, int which, int dateFormat = 0) : fx(scheme, 3) {
    app.cfg.dateFormat = dateFormat;
    app.store.currentRecord = 1;
    if (which == kFull) {
      app.store.rec = FullRecord();
      app.cfg.showPassword = true;
      app.store.descLines[0] = PadTo("First line of the description");
      app.store.descLines[2] = PadTo("and the third");
    } else {
      app.store.rec = OddRecord();
      app.store.restoreMode = true;
      app.store.highestRecord = 123456;
      app.store.descLines[1] = std::string(55, 'd');
    }
  }
  static std::string PadTo(std::string s) {
    s.resize(55, ' ');
    return s;
  }
  void PaintAll() {
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  ScreenFixture fx;
  App& app = fx.app;
  Console& con = fx.con;
};

// A bed with the whole screen painted over markers: the reference for what
// a partial paint must write. Without the values, the reference for the
// static parts (the frame blanks the places of the values).
struct Painted : Bed {
  Painted(int scheme, int which, int dateFormat = 0, bool values = true)
      : Bed(scheme, which, dateFormat) {
    FillMarkers(con);
    PaintRecordScreen(app, Region::kAll);
    if (values) PaintRecordValues(app, Region::kAll);
  }
};

// Every cell written over markers holds what the reference shows there.
void ExpectWrittenAsIn(const Console& con, const Console& ref, const std::string& what) {
  for (int r = 1; r <= Console::kRows; ++r)
    for (int c = 1; c <= Console::kCols; ++c)
      if (Written(con, r, c) && !(con.At(r, c) == ref.At(r, c)))
        ADD_FAILURE() << what << ": (" << r << ", " << c << ") differs from the full paint";
}

// ---- the data ------------------------------------------------------------------

struct ColourData {
  const char* palette;
  std::array<const char*, 25> rows;
};

// A row whose text another date format changes.
struct DateRow {
  int row;
  const char* text;
};

// What one region code writes over markers: the static parts
// (PaintRecordScreen) and the values (PaintRecordValues) of each record,
// and where the cursor is left with what colours (full record, per scheme).
struct RegionData {
  int region;
  std::array<const char*, 2> statics, values;
  std::array<const char*, 3> staticsEnd, valuesEnd;
};

// One cell of the field editor: the cells its paint writes, which of them
// take the highlight, where that paint leaves the cursor, where each moving
// key (Up, Down, Left, Right, Home, End) takes the cursor, the screen while
// its editor waits (per scheme) and what the same typing does (Mono, Color2).
struct CellData {
  int row, col;
  const char* written;
  const char* highlighted;
  std::array<const char*, 3> highlightEnd;
  int moves[6][2];
  std::array<const char*, 3> editorOpen;
  std::array<const char*, 2> edited;
};

#include "browser/record_form_screen_data.inc"

const int kMoveScans[] = {key::kUp, key::kDown, key::kLeft, key::kRight, key::kHome, key::kEnd};

// ---- the checks ------------------------------------------------------------------

TEST(RecordFormScreen, EveryCellOfTheScreenInEveryScheme) {
  for (int which : {kFull, kOdd}) {
    for (int scheme : {0, 1, 2}) {
      SCOPED_TRACE("record " + std::to_string(which) + " scheme " + std::to_string(scheme));
      Painted p(scheme, which);
      const test::ColourMap map = Colours(p.con);
      const ColourData& want = kColours[which][scheme];
      EXPECT_EQ(map.palette, want.palette);
      for (int r = 1; r <= Console::kRows; ++r) {
        EXPECT_EQ(RowText(p.con, r), kText[which][r - 1]) << "row " << r;
        EXPECT_EQ(map.rows[size_t(r - 1)], want.rows[size_t(r - 1)]) << "colours of row " << r;
      }
      EXPECT_EQ(CursorState(p.con), kFullPaintEnd[which][scheme]);
    }
  }
}

TEST(RecordFormScreen, AnotherDateFormatChangesOnlyTheDates) {
  for (int which : {kFull, kOdd}) {
    for (int scheme : {0, 1, 2}) {
      SCOPED_TRACE("record " + std::to_string(which) + " scheme " + std::to_string(scheme));
      Painted p(scheme, which, 2);
      const test::ColourMap map = Colours(p.con);
      EXPECT_EQ(map.palette, kColours[which][scheme].palette);
      for (int r = 1; r <= Console::kRows; ++r) {
        std::string want = kText[which][r - 1];
        for (const DateRow& d : kTextInFormat2[which])
          if (d.row == r) want = d.text;
        EXPECT_EQ(RowText(p.con, r), want) << "row " << r;
        EXPECT_EQ(map.rows[size_t(r - 1)], kColours[which][scheme].rows[size_t(r - 1)]) << r;
      }
    }
  }
}

TEST(RecordFormScreen, EachRegionWritesItsCells) {
  for (const RegionData& k : kRegions) {
    for (int which : {kFull, kOdd}) {
      for (int scheme : {0, 1, 2}) {
        SCOPED_TRACE("region " + std::to_string(k.region) + " record " + std::to_string(which) +
                     " scheme " + std::to_string(scheme));
        const Painted ref(scheme, which), statics(scheme, which, 0, false);
        {
          Bed b(scheme, which);
          FillMarkers(b.con);
          PaintRecordScreen(b.app, Region(k.region));
          EXPECT_EQ(WrittenCells(b.con), k.statics[which]);
          ExpectWrittenAsIn(b.con, statics.con, "static parts");
          if (which == kFull) {
            EXPECT_EQ(CursorState(b.con), k.staticsEnd[scheme]);
          }
        }
        {
          Bed b(scheme, which);
          FillMarkers(b.con);
          PaintRecordValues(b.app, Region(k.region));
          EXPECT_EQ(WrittenCells(b.con), k.values[which]);
          ExpectWrittenAsIn(b.con, ref.con, "values");
          if (which == kFull) {
            EXPECT_EQ(CursorState(b.con), k.valuesEnd[scheme]);
          }
        }
      }
    }
  }
}

TEST(RecordFormScreen, DateRepaintWritesTheDatesAndWhatTheChooserCovers) {
  for (int which : {kFull, kOdd}) {
    for (int scheme : {0, 1, 2}) {
      SCOPED_TRACE("record " + std::to_string(which) + " scheme " + std::to_string(scheme));
      const Painted ref(scheme, which, 2);
      Painted b(scheme, which, 0);
      FillMarkers(b.con);
      b.app.cfg.dateFormat = 2;
      RepaintDateFields(b.app);
      EXPECT_EQ(WrittenCells(b.con), kDateRepaint[which]);
      ExpectWrittenAsIn(b.con, ref.con, "date repaint");
      EXPECT_EQ(CursorState(b.con), kDateRepaintEnd[which][scheme]);
    }
  }
}

TEST(RecordFormScreen, EditCellsHighlightAndGoBack) {
  for (int scheme : {0, 1, 2}) {
    SCOPED_TRACE("scheme " + std::to_string(scheme));
    const Painted ref(scheme, kFull);
    for (const CellData& k : kCells) {
      SCOPED_TRACE("cell (" + std::to_string(k.row) + ", " + std::to_string(k.col) + ")");
      Bed b(scheme, kFull);
      FillMarkers(b.con);
      PaintField(b.app, k.row, k.col, true);
      EXPECT_EQ(WrittenCells(b.con), k.written);
      // Every cell keeps its character; those that change colour take the
      // highlight.
      for (int r = 1; r <= Console::kRows; ++r)
        for (int c = 1; c <= Console::kCols; ++c) {
          if (!Written(b.con, r, c)) continue;
          EXPECT_EQ(b.con.At(r, c).ch, ref.con.At(r, c).ch) << r << "," << c;
          if (!(b.con.At(r, c) == ref.con.At(r, c))) {
            EXPECT_EQ(test::PairText(b.con.At(r, c)), kHighlight[scheme]) << r << "," << c;
          }
        }
      EXPECT_EQ(test::CellRuns([&](int r, int c) {
                  return Written(b.con, r, c) && !(b.con.At(r, c) == ref.con.At(r, c));
                }),
                k.highlighted);
      EXPECT_EQ(CursorState(b.con), k.highlightEnd[scheme]);
      FillMarkers(b.con);
      PaintField(b.app, k.row, k.col, false);
      EXPECT_EQ(WrittenCells(b.con), k.written);
      ExpectWrittenAsIn(b.con, ref.con, "left cell");
    }
  }
}

TEST(RecordFormScreen, NoOtherPlaceIsACell) {
  Bed b(2, kFull);
  for (int r = 1; r <= Console::kRows; ++r)
    for (int c = 1; c <= Console::kCols; ++c) {
      bool cell = false;
      for (const CellData& k : kCells) cell = cell || (k.row == r && k.col == c);
      if (cell) continue;
      FillMarkers(b.con);
      PaintField(b.app, r, c, true);
      EXPECT_EQ(WrittenCells(b.con), "") << "(" << r << ", " << c << ")";
    }
}

TEST(RecordFormScreen, EveryMoveFromEveryCell) {
  for (const CellData& k : kCells) {
    for (size_t i = 0; i < std::size(kMoveScans); ++i) {
      const FieldCell to = MoveFieldCursor({k.row, k.col}, kMoveScans[i]);
      EXPECT_EQ(to, (FieldCell{k.moves[i][0], k.moves[i][1]}))
          << "from (" << k.row << ", " << k.col << ") scan " << kMoveScans[i] << " got (" << to.row
          << ", " << to.col << ")";
    }
    EXPECT_EQ(MoveFieldCursor({k.row, k.col}, key::kPgDn), (FieldCell{k.row, k.col}));
  }
}

// The keys that take the cursor from the first cell to a cell, by the
// moves recorded above (the shortest way).
template <typename Cells>
std::vector<std::string> PathTo(const Cells& cells, int row, int col) {
  struct Step {
    int row, col;
    std::vector<std::string> keys;
  };
  std::vector<Step> seen = {{4, 3, {}}};
  for (size_t i = 0; i < seen.size(); ++i) {
    const Step s = seen[i];
    if (s.row == row && s.col == col) return s.keys;
    for (const CellData& k : cells) {
      if (k.row != s.row || k.col != s.col) continue;
      for (size_t m = 0; m < std::size(kMoveScans); ++m) {
        bool known = false;
        for (const Step& t : seen)
          known = known || (t.row == k.moves[m][0] && t.col == k.moves[m][1]);
        if (known) continue;
        std::vector<std::string> keys = s.keys;
        keys.push_back(key::Ext(kMoveScans[m]));
        seen.push_back({k.moves[m][0], k.moves[m][1], keys});
      }
    }
  }
  ADD_FAILURE() << "no way to (" << row << ", " << col << ")";
  return {};
}

// What the screen shows while the editor of a cell waits for its first key.
std::string OpenEditor(int scheme, const std::vector<std::string>& path) {
  Painted b(scheme, kFull);
  const Console before = b.con;
  for (const std::string& key : path) b.fx.kb.Push(key);
  b.fx.kb.Push("\r");
  b.fx.kb.dryPollLimit = 100;
  try {
    FieldEditMode(b.app);
    ADD_FAILURE() << "the form returned";
  } catch (const ScriptExhausted&) {
  }
  return ChangedRuns(before, b.con) + "cursor " + std::to_string(b.con.Row()) + "," +
         std::to_string(b.con.Col()) + (b.con.CursorVisible() ? " shown" : " hidden");
}

TEST(RecordFormScreen, EachEditorOpensAsBefore) {
  for (int scheme : {0, 1, 2})
    for (const CellData& k : kCells)
      EXPECT_EQ(OpenEditor(scheme, PathTo(kCells, k.row, k.col)), k.editorOpen[scheme])
          << "scheme " << scheme << " cell (" << k.row << ", " << k.col << ")";
}

// The same typing in every cell: clear, "12", Enter, then Esc until the
// form is left. Gives the record bytes changed and the screen afterwards.
std::string EditResult(int scheme, const std::vector<std::string>& path) {
  Painted b(scheme, kFull);
  const Console before = b.con;
  const UserRecord was = b.app.store.rec;
  for (const std::string& key : path) b.fx.kb.Push(key);
  b.fx.kb.Push("\r");
  b.fx.kb.PushExt(key::kCtrlEnd);
  b.fx.kb.Type("12");
  for (const char* key : {"\r", "\x1b", "\x1b", "\x1b"}) b.fx.kb.Push(key);
  b.fx.kb.dryPollLimit = 100;
  FieldEditMode(b.app);
  std::string bytes;
  const char* hex = "0123456789abcdef";
  for (int i = 0; i < UserRecord::kSize; ++i) {
    const uint8_t a = was.bytes[size_t(i)], n = b.app.store.rec.bytes[size_t(i)];
    if (a != n)
      bytes += std::to_string(i) + ":" + hex[a >> 4] + hex[a & 15] + ">" + hex[n >> 4] +
               hex[n & 15] + " ";
  }
  return bytes + "\n" + ChangedRuns(before, b.con) + "left " + std::to_string(b.fx.kb.Remaining());
}

TEST(RecordFormScreen, EachEditStoresAsBefore) {
  for (int scheme : {0, 2})
    for (const CellData& k : kCells)
      EXPECT_EQ(EditResult(scheme, PathTo(kCells, k.row, k.col)), k.edited[scheme == 0 ? 0 : 1])
          << "scheme " << scheme << " cell (" << k.row << ", " << k.col << ")";
}

}  // namespace
}  // namespace tav
