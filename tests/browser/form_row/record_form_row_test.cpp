// A field is one row of the record form: this test program is built with a
// row only it has (TAV_FORM_TEST_ROW), a stamp on row 25 labelled "Test: ",
// and finds that row in the labels, the painter, the field editor, the
// cursor's moves and the date repaint without any other change.
#include <gtest/gtest.h>

#include <string>

#include "browser/field_edit_mode.h"
#include "browser/record_form.h"
#include "browser/record_screen.h"
#include "platform/keyboard.h"
#include "support/doubles.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

#ifndef TAV_FORM_TEST_ROW
#error "this test needs the record form's test row"
#endif

namespace tav {
namespace {

using test::ScreenTest;

constexpr int kRow = 25, kCol = 9, kOff = 214;  // as the test row has them
const FieldCell kCell{kRow, kCol};

uint32_t Date(int y, int mo, int d) { return LocalTimeToStamp(LocalTime{y, mo, d, 10, 20, 30}); }

class TestRow : public ScreenTest {
 protected:
  TestRow() {
    app.store.rec.SetU32(kOff, Date(2024, 12, 31));
    con.SetColors(13, 5);
    con.ClearScreen();
  }
};

TEST_F(TestRow, IsInTheTable) {
  int found = 0;
  for (const FormField& f : RecordForm())
    if (f.row == kRow && f.col == kCol && f.at.offset == kOff) ++found;
  EXPECT_EQ(found, 1);
}

TEST_F(TestRow, LabelWithItsHotLetter) {
  PaintRecordScreen(app, Region::kAll);
  EXPECT_EQ(con.Text(kRow, 3, 6), "Test: ");
  EXPECT_EQ(con.Fg(kRow, 3), app.colors.lightCyan);
  EXPECT_EQ(con.Fg(kRow, 4), app.colors.textFg);
  EXPECT_EQ(con.Bg(kRow, 4), app.colors.screenBg);
}

TEST_F(TestRow, PaintedWithItsRun) {
  PaintRecordValues(app, Region::kRows6To9);  // runs before the flags
  EXPECT_EQ(con.Text(kRow, kCol, 8), std::string(8, ' '));
  PaintRecordValues(app, Region::kRows6Down);  // up to the flags, its run
  EXPECT_EQ(con.Text(kRow, kCol, 8), "31/12/24");
  EXPECT_EQ(con.Fg(kRow, kCol), app.colors.valueFg);
  EXPECT_EQ(con.Bg(kRow, kCol), app.colors.valueBg);
}

TEST_F(TestRow, RepaintedInANewDateFormat) {
  PaintRecordValues(app, Region::kAll);
  app.cfg.dateFormat = 2;
  RepaintDateFields(app);
  EXPECT_EQ(con.Text(kRow, kCol, 8), "24/12/31");
}

TEST_F(TestRow, TheLastCellOfTheCursorsRounds) {
  EXPECT_EQ(MoveFieldCursor({4, 3}, key::kEnd), kCell);
  EXPECT_EQ(MoveFieldCursor({17, 25}, key::kDown), kCell);
  EXPECT_EQ(MoveFieldCursor(kCell, key::kDown), (FieldCell{4, 3}));
  EXPECT_EQ(MoveFieldCursor({4, 3}, key::kUp), kCell);
  EXPECT_EQ(MoveFieldCursor(kCell, key::kUp), (FieldCell{17, 25}));
  EXPECT_EQ(MoveFieldCursor(kCell, key::kRight), kCell);
  EXPECT_EQ(MoveFieldCursor(kCell, key::kHome), (FieldCell{4, 3}));
}

TEST_F(TestRow, EditedInTheFieldEditor) {
  PaintRecordValues(app, Region::kAll);
  PaintField(app, kRow, kCol, true);
  EXPECT_EQ(con.Bg(kRow, kCol), app.colors.green);
  kb.Push(key::Ext(key::kEnd));
  kb.Push("\r");
  kb.PushExt(key::kCtrlEnd);
  kb.Type("020324");
  kb.Push("\r");
  kb.Push("\x1b");
  FieldEditMode(app);
  EXPECT_EQ(StampToText(app.store.rec.U32(kOff), 0).substr(0, 8), "02/03/24");
  EXPECT_EQ(con.Text(kRow, kCol, 8), "02/03/24");
  EXPECT_TRUE(app.store.recordModified);
}

}  // namespace
}  // namespace tav
