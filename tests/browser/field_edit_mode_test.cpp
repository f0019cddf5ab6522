// Field edit mode through its real key loop: the cursor map, the highlight,
// the birth-date rules of each date format, the number and stamp cells, the
// description editor and a description that cannot be stored.
#include "support/doubles.h"
#include "browser/field_edit_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_entry.h"
#include "browser/command_loop.h"
#include "browser/record_form.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "screen/frames.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;

// Ctrl-Enter arrives as a line feed, which the description editor tells apart from the carriage
// return of Enter.
const std::string kEnter = "\r", kEsc = "\x1b", kCtrlEnter = "\n";
const std::string kUp = key::Ext(key::kUp), kDown = key::Ext(key::kDown),
                  kLeft = key::Ext(key::kLeft), kRight = key::Ext(key::kRight),
                  kHome = key::Ext(key::kHome), kEnd = key::Ext(key::kEnd),
                  kCtrlEnd = key::Ext(key::kCtrlEnd);

// ---- the cursor map ---------------------------------------------------------

const std::vector<FieldCell> kFormCells = {
    {4, 3},   {5, 3},   {6, 10},  {7, 10},  {8, 10},  {9, 10},  {9, 24},  {10, 10},
    {10, 24}, {11, 10}, {11, 24}, {13, 12}, {13, 21}, {13, 41}, {13, 58}, {13, 71},
    {14, 12}, {14, 21}, {14, 41}, {14, 58}, {14, 71}, {15, 12}, {15, 21}, {15, 39},
    {15, 58}, {15, 76}, {16, 21}, {16, 39}, {16, 58}, {16, 76}, {17, 25}};

struct MoveCase {
  FieldCell from;
  // A bare scan code, not the key::Ext string that the scripted keyboard takes.
  int scan;
  FieldCell to;
};

// Columns do not line up from row to row, so the moves follow a table and not arithmetic: Down
// from (14, 41) goes to (15, 39), and from (14, 71) to (15, 76). Left and Right wrap within a row,
// and rows with a single cell keep the cursor.
TEST(FieldEditCursor, MovesByTheMap) {
  const std::vector<MoveCase> cases = {
      // Home and End from anywhere.
      {{15, 58}, key::kHome, {4, 3}},
      {{6, 10}, key::kEnd, {17, 25}},
      // Down.
      {{4, 3}, key::kDown, {5, 3}},
      {{5, 3}, key::kDown, {6, 10}},
      {{8, 10}, key::kDown, {9, 10}},
      {{9, 24}, key::kDown, {10, 24}},
      {{11, 10}, key::kDown, {13, 12}},
      {{11, 24}, key::kDown, {13, 21}},
      {{13, 41}, key::kDown, {14, 41}},
      {{14, 41}, key::kDown, {15, 39}},
      {{14, 71}, key::kDown, {15, 76}},
      {{14, 58}, key::kDown, {15, 58}},
      {{15, 12}, key::kDown, {16, 21}},
      {{15, 39}, key::kDown, {16, 39}},
      {{16, 76}, key::kDown, {17, 25}},
      {{17, 25}, key::kDown, {4, 3}},
      // Up.
      {{4, 3}, key::kUp, {17, 25}},
      {{17, 25}, key::kUp, {16, 21}},
      {{16, 58}, key::kUp, {15, 58}},
      {{15, 39}, key::kUp, {14, 41}},
      {{15, 76}, key::kUp, {14, 71}},
      {{15, 12}, key::kUp, {14, 12}},
      {{13, 12}, key::kUp, {11, 10}},
      {{13, 58}, key::kUp, {11, 24}},
      {{9, 10}, key::kUp, {8, 10}},
      {{9, 24}, key::kUp, {8, 10}},
      {{6, 10}, key::kUp, {5, 3}},
      // Right and Left.
      {{9, 10}, key::kRight, {9, 24}},
      {{11, 24}, key::kRight, {11, 10}},
      {{10, 24}, key::kLeft, {10, 10}},
      {{13, 71}, key::kRight, {13, 12}},
      {{14, 21}, key::kRight, {14, 41}},
      {{13, 12}, key::kLeft, {13, 71}},
      {{15, 21}, key::kRight, {15, 39}},
      {{15, 76}, key::kRight, {15, 12}},
      {{15, 12}, key::kLeft, {15, 76}},
      {{16, 76}, key::kRight, {16, 21}},
      {{16, 21}, key::kLeft, {16, 76}},
      {{16, 39}, key::kLeft, {16, 21}},
      {{4, 3}, key::kRight, {4, 3}},
      {{17, 25}, key::kLeft, {17, 25}},
      // Other keys leave the cursor.
      {{13, 41}, key::kPgDn, {13, 41}},
  };
  for (const MoveCase& c : cases) {
    const FieldCell got = MoveFieldCursor(c.from, c.scan);
    EXPECT_EQ(got, c.to) << "from (" << c.from.row << ", " << c.from.col << ") scan " << c.scan
                         << " got (" << got.row << ", " << got.col << ")";
  }
}

// The list above is the record form's cells, no more and no fewer.
TEST(FieldEditCursor, TheCellsAreTheFormsCells) {
  std::vector<FieldCell> form;
  for (const FormField& f : RecordForm())
    if (f.edit != FieldEdit::kNone) form.push_back(f.Cell());
  EXPECT_EQ(form, kFormCells);
}

// Tries the 31 cells with four arrows each, 124 moves. A target that is not a cell would strand
// the cursor where nothing can be edited, so a cell added to the map belongs in kFormCells too.
TEST(FieldEditCursor, EveryMoveLandsOnAFormCell) {
  for (const FieldCell& from : kFormCells) {
    for (int scan : {key::kUp, key::kDown, key::kLeft, key::kRight}) {
      const FieldCell to = MoveFieldCursor(from, scan);
      bool found = false;
      for (const FieldCell& c : kFormCells) found = found || c == to;
      EXPECT_TRUE(found) << "from (" << from.row << ", " << from.col << ") scan " << scan;
    }
  }
}

// ---- the loop ------------------------------------------------------------

struct FormFixture {
  // Seeds the record before painting, so that the screen and the record agree when a test starts.
  // A test that changes a field afterwards and looks at its cell without editing it has to paint
  // again.
  explicit FormFixture(int scheme = 2) : fx(scheme) {
    rec.SetFCall(TextToStamp("150124120000", 0));
    rec.SetLCall(TextToStamp("010624083000", 0));
    rec.SetDobDay(4);
    rec.SetDobMonth(7);
    rec.SetDobYear(1965);
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  // Extended keys as they are; any other string is typed key by key.
  void Push(const std::vector<std::string>& keys) {
    // An extended key must not be split, as its characters would arrive as separate presses; "The
    // Alias" on the other hand becomes nine presses.
    for (const auto& k : keys) key::IsExt(k) ? fx.kb.Push(k) : fx.kb.Type(k);
  }
  // The script has to end with the Esc that leaves the form, otherwise the loop waits for more
  // keys and throws.
  void Run(const std::vector<std::string>& keys) {
    Push(keys);
    FieldEditMode(app);
    EXPECT_EQ(fx.kb.Remaining(), 0u);
  }
  // Declared before app, con and rec, which are references into it.
  ScreenFixture fx;
  App& app = fx.app;
  Console& con = fx.con;
  UserRecord& rec = fx.app.store.rec;
};

TEST(FieldEditMode, HighlightFollowsTheCursor) {
  FormFixture f;
  const ColorScheme& c = f.app.colors;
  // Without an Esc the mode never returns, so the exception leaves the highlight on the screen for
  // the checks.
  f.Push({kDown, kDown, kRight});  // (6, 10) Alias; Right does nothing there
  f.fx.kb.dryPollLimit = 1000;
  EXPECT_THROW(FieldEditMode(f.app), ScriptExhausted);
  EXPECT_EQ(f.con.Bg(6, 10), c.green);
  // The alias is 21 wide and starts at column 10, so column 30 is its last cell and 31 the first
  // outside.
  EXPECT_EQ(f.con.Bg(6, 30), c.green);  // all 21 columns of the alias
  EXPECT_NE(f.con.Bg(6, 31), c.green);
  EXPECT_EQ(f.con.Text(4, 3, 6), "User 1");
  EXPECT_EQ(f.con.Fg(4, 3), c.yellow);  // left cells back in the value colours
  EXPECT_EQ(f.con.Bg(4, 3), 0);
  EXPECT_EQ(f.con.Bg(5, 3), 0);
}

TEST(FieldEditMode, DescriptionLabelHighlightAndMonoLook) {
  FormFixture f(0);
  f.Push({kEnd});
  f.fx.kb.dryPollLimit = 1000;
  EXPECT_THROW(FieldEditMode(f.app), ScriptExhausted);
  EXPECT_EQ(f.con.Text(17, 25, 12), "Description:");
  EXPECT_EQ(f.con.Fg(17, 25), 0);  // Mono: black on the highlight background
  EXPECT_EQ(f.con.Bg(17, 25), 7);
  EXPECT_EQ(f.con.Fg(4, 3), 15);
  EXPECT_EQ(f.con.Bg(4, 3), 0);
}

TEST(FieldEditMode, EscMarksTheRecordOnlyAfterAnEnter) {
  {
    FormFixture f;
    // Moving about is not an edit: Down and Up alone must leave the record unmarked.
    f.Run({kDown, kUp, kEsc});
    EXPECT_FALSE(f.app.store.recordModified);
    EXPECT_EQ(f.con.Bg(4, 3), 0);  // the cursor cell is left unhighlighted
  }
  {
    FormFixture f;
    // Copied after the fixture has seeded the record, so it holds exactly what the edit starts
    // from.
    const UserRecord before = f.rec;
    f.Run({kEnter, kEnter, kEsc});  // the name edited without a change
    // The mark follows the Enter that opens a cell, not a comparison of values: it is set here
    // although every byte is the same.
    EXPECT_TRUE(f.app.store.recordModified);
    EXPECT_EQ(f.rec.bytes, before.bytes);
  }
}

TEST(FieldEditMode, TextCellsStoreAsTheRecordHoldsThem) {
  FormFixture f;
  f.Run({kDown, kDown, kEnter, kCtrlEnd, "The Alias", kEnter, kEsc});
  // StoreText gives the form in which the record keeps a 21-character field, which need not be the
  // typed text alone.
  EXPECT_EQ(f.rec.Alias(), StoreText("The Alias", 21));
  // The nine letters are followed by 12 blanks, so nothing of the old alias remains in the 21
  // columns.
  EXPECT_EQ(f.con.Text(6, 10, 21), "The Alias" + std::string(12, ' '));
}

// The city holds 4 + 1 + 8 + 23 = 36 bytes, with old bytes behind the NUL that ends the visible
// text. The cell is opened twice, once abandoned with Esc after an "x" and once accepted
// unchanged. Writing back just the visible text would lose the tail.
TEST(FieldEditMode, UnchangedTextKeepsEveryByte) {
  FormFixture f;
  const std::string raw =
      std::string("Town", 4) + std::string(1, '\0') + "old tail" + std::string(23, '\0');
  f.rec.SetCity(raw);
  f.Run({kDown, kEnter, kEnd, "x", kEsc, kEnter, kEnter, kEsc});
  EXPECT_EQ(f.rec.City(), raw);
}

// ---- the birth date ----------------------------------------------------

struct BirthCase {
  int dateFormat;
  const char* typed;  // after the field was emptied
  int day, month, year;
};

class BirthDateRules : public ::testing::TestWithParam<BirthCase> {};

// Five Downs lead from the name to (9, 10). Ctrl-End empties the offered date first, so the typed
// digits are the whole input.
TEST_P(BirthDateRules, StoredAndShown) {
  const BirthCase& c = GetParam();
  FormFixture f;
  f.app.cfg.dateFormat = c.dateFormat;
  const std::vector<std::string> toDob = {kDown, kDown, kDown, kDown, kDown};
  std::vector<std::string> keys = toDob;
  keys.insert(keys.end(), {kEnter, kCtrlEnd, c.typed, kEnter, kEsc});
  f.Run(keys);
  EXPECT_EQ(f.rec.DobDay(), c.day);
  EXPECT_EQ(f.rec.DobMonth(), c.month);
  EXPECT_EQ(f.rec.DobYear(), c.year);
  // The cell has to show the date in the configured format, even when the entry was refused and
  // the record holds day 0.
  EXPECT_EQ(f.con.Text(9, 10, 8), DobToText(f.rec, c.dateFormat));
}

// Years up to 15 become 20xx and later ones 19xx: 010115 is 2015, 010116 is 1916. An impossible
// date, such as month 13 or day 32, stores day 0, month 0 and 1980, while an emptied field stores
// 0, 0 and 2000. 000229 passes because 2000 is a leap year.
INSTANTIATE_TEST_SUITE_P(
    Formats, BirthDateRules,
    ::testing::Values(BirthCase{1, "070465", 4, 7, 1965}, BirthCase{1, "070410", 4, 7, 2010},
                      BirthCase{1, "133099", 0, 0, 1980}, BirthCase{0, "311299", 31, 12, 1999},
                      BirthCase{0, "320199", 0, 0, 1980}, BirthCase{0, "010116", 1, 1, 1916},
                      BirthCase{0, "010115", 1, 1, 2015}, BirthCase{2, "650704", 4, 7, 1965},
                      BirthCase{2, "991301", 0, 0, 1980}, BirthCase{2, "000229", 29, 2, 2000},
                      BirthCase{0, "", 0, 0, 2000}));

TEST(FieldEditMode, BirthDateOfferedInTheDateFormatAndKeptOnEsc) {
  FormFixture f;
  f.app.cfg.dateFormat = 2;
  f.Push({kDown, kDown, kDown, kDown, kDown, kEnter});
  f.fx.kb.dryPollLimit = 1000;
  EXPECT_THROW(FieldEditMode(f.app), ScriptExhausted);
  EXPECT_EQ(f.con.Text(9, 10, 8), "65/07/04");  // the input through the template

  FormFixture g;
  // The first Esc drops the emptied input, the second leaves the form.
  g.Run({kDown, kDown, kDown, kDown, kDown, kEnter, kCtrlEnd, kEsc, kEsc});
  EXPECT_EQ(g.rec.DobDay(), 4);
  EXPECT_EQ(g.rec.DobYear(), 1965);
}

// Two digits cannot tell 1910 from 2010: Enter on the birth date without a
// change keeps the stored date exactly.
TEST(FieldEditMode, BirthDateEnterWithoutAChangeKeepsTheYear) {
  // Read back from two digits, 1910 would turn into 2010 and 2099 into 1999; 2010 and 1965 would
  // come out right either way.
  const int years[] = {1910, 2010, 1965, 2099};
  for (int year : years) {
    FormFixture f;
    f.rec.SetDobYear(uint16_t(year));
    f.Run({kDown, kDown, kDown, kDown, kDown, kEnter, kEnter, kEsc});
    EXPECT_EQ(f.rec.DobYear(), year);
    EXPECT_EQ(f.rec.DobDay(), 4);
    EXPECT_EQ(f.rec.DobMonth(), 7);
  }
  // An unknown date stays as stored too (its year is not set to 2000).
  FormFixture u;
  // Day 0 alone makes the date unknown, while the month and the year 1975 are still stored.
  u.rec.SetDobDay(0);
  u.rec.SetDobYear(1975);
  u.Run({kDown, kDown, kDown, kDown, kDown, kEnter, kEnter, kEsc});
  EXPECT_EQ(u.rec.DobYear(), 1975);
  // Retyping the same digits is no change either; other digits are.
  for (const auto& [typed, year] : {std::pair{"040710", 1910}, std::pair{"040711", 2011}}) {
    FormFixture t;
    // The offered text is 04/07/10. Typing 040710 again matches it and keeps 1910, but 040711
    // differs and goes through the two-digit rule, which gives 2011.
    t.rec.SetDobYear(1910);
    t.Run({kDown, kDown, kDown, kDown, kDown, kEnter, kCtrlEnd, typed, kEnter, kEsc});
    EXPECT_EQ(t.rec.DobYear(), year) << typed;
  }
}

TEST(FieldEditMode, SexSelector) {
  FormFixture f;
  // The letter chooses and closes the selector at once, so the next Esc already belongs to the
  // form.
  f.Run({kDown, kDown, kDown, kDown, kDown, kRight, kEnter, "f", kEsc});
  EXPECT_EQ(f.rec.Sex(), 2);
  EXPECT_EQ(f.con.Text(9, 24, 15), "Female         ");
}

// ---- numbers -----------------------------------------------------------------

// From End: (17, 25) -> Up (16, 21) -> Up (15, 21) -> Up (14, 21) -> Up (13, 21).
const std::vector<std::string> kToRow13Col21 = {kEnd, kUp, kUp, kUp, kUp};

// Takes both lists by value, so appending to a shared path such as kToRow13Col21 leaves the
// constant as it is.
std::vector<std::string> Then(std::vector<std::string> path, std::vector<std::string> more) {
  path.insert(path.end(), more.begin(), more.end());
  return path;
}

TEST(FieldEditMode, WordCellsOfferTheUnsignedValue) {
  FormFixture f;
  // Read as a signed 16-bit number, 40000 would be offered as -25536, and Enter would no longer
  // match the stored value.
  f.rec.SetCallTot(40000);
  f.Run(Then(kToRow13Col21, {kRight, kRight, kEnter, kEnter, kEsc}));
  EXPECT_EQ(f.rec.CallTot(), 40000);
  EXPECT_EQ(f.con.Text(13, 58, 5), "40000");

  FormFixture g;
  g.Run(Then(kToRow13Col21, {kRight, kRight, kEnter, kCtrlEnd, "99999", kEnter, kEsc}));
  // A number too large for the word is capped at its maximum and not cut to its low 16 bits, which
  // would give 34463.
  EXPECT_EQ(g.rec.CallTot(), 65535);
}

TEST(FieldEditMode, HundredthsAreEditedRaw) {
  FormFixture f;
  // The input takes the plain count of hundredths without a point; only the painted cell divides
  // it, so 12345 shows as 123.45.
  f.Run(Then(kToRow13Col21, {kRight, kEnter, kCtrlEnd, "12345", kEnter, kEsc}));
  EXPECT_EQ(f.rec.MtxCrd(), 12345);
  EXPECT_EQ(f.con.Text(13, 41, 6), "123.45");
}

TEST(FieldEditMode, LongCellsTakeTheNumber) {
  FormFixture f;
  // A negative start value checks that its sign does not survive Ctrl-End and the new digits.
  f.rec.SetDnKb(-5);
  f.Run(Then(kToRow13Col21, {kDown, kEnter, kCtrlEnd, "1234567", kEnter, kEsc}));
  EXPECT_EQ(f.rec.DnKb(), 1234567);
  EXPECT_EQ(f.con.Text(14, 21, 8), " 1234567");
}

TEST(FieldEditMode, NumbersWiderThanTheCellStayInsideIt) {
  // Three Rights from (13, 21) end at (13, 71), the last cell of the row and the one closest to
  // the frame at column 80.
  const std::vector<std::string> toMsgR = Then(kToRow13Col21, {kRight, kRight, kRight});
  // While the editor is open: asterisks in the cell, the frame untouched.
  FormFixture open;
  // Ten digits do not fit the eight columns 71 to 78; written out they would run to column 80 and
  // over the frame.
  open.rec.SetMsgR(2147483647);
  open.Push(Then(toMsgR, {kEnter}));
  open.fx.kb.dryPollLimit = 1000;
  EXPECT_THROW(FieldEditMode(open.app), ScriptExhausted);
  EXPECT_EQ(open.fx.Utf8(13, 71, 9), "******** ");
  EXPECT_EQ(open.fx.Utf8(13, 80, 1), "│");

  struct Case {
    int32_t stored;
    std::vector<std::string> keys;  // after Enter on the cell
    int32_t after;
    const char* shown;  // columns 71-79 afterwards
  };
  // While asterisks stand in for the number there are no digits to edit, so typing, even after End
  // and Left, starts from nothing, and a backspace leaves 0. The lowest int32_t is written as
  // -2147483647 - 1 because 2147483648 itself does not fit an int.
  const Case cases[] = {
      {2147483647, {kEnter}, 2147483647, "******** "},  // unchanged: kept
      {2147483647, {kEsc}, 2147483647, "******** "},
      {2147483647, {"5983", kEnter}, 5983, "    5983 "},  // typing starts afresh
      {2147483647, {kEnd, kLeft, "7", kEnter}, 7, "       7 "},
      {-2147483647 - 1, {"\b", kEnter}, 0, "       0 "},
  };
  for (const Case& c : cases) {
    FormFixture f;
    f.rec.SetMsgR(c.stored);
    std::vector<std::string> keys = Then(toMsgR, {kEnter});
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    // Leaves the form. In the case that ends with Esc, the first Esc closes the number input and
    // this one the mode.
    keys.push_back(kEsc);
    f.Run(keys);
    EXPECT_EQ(f.rec.MsgR(), c.after) << c.stored;
    EXPECT_EQ(f.fx.Utf8(13, 71, 9), c.shown) << c.stored;
    EXPECT_EQ(f.fx.Utf8(13, 80, 1), "│");
  }
}

TEST(FieldEditMode, ScreenWidthKeepsValuesOutsideAByte) {
  // (15, 21) -> Left (15, 12) -> Left (15, 76): ScrW.
  const std::vector<std::string> toScrW = {kEnd, kUp, kUp, kLeft, kLeft};
  // A refused value leaves the old one as EditByte repainted it, left-aligned,
  // until the cursor leaves the cell; a stored one shows as the screen does.
  struct Case {
    std::vector<std::string> after;  // keys after the edit
    std::string typed, shown;
    uint8_t stored;
  };
  const Case cases[] = {
      {{kEsc}, "300", "80 ", 80},
      {{kLeft, kEsc}, "300", "80 ", 80},          // the leaving repaint keeps it
      {{kLeft, kRight, kEsc}, "300", " 80", 80},  // back on the cell: as the screen shows it
      {{kEsc}, "132", "132", 132},
      {{kEsc}, "25", " 25", 25},
  };
  for (const Case& c : cases) {
    FormFixture f;
    f.rec.SetScrW(80);
    std::vector<std::string> keys = Then(toScrW, {kEnter, kCtrlEnd, c.typed, kEnter});
    keys.insert(keys.end(), c.after.begin(), c.after.end());
    f.Run(keys);
    EXPECT_EQ(f.rec.ScrW(), c.stored) << c.typed;
    EXPECT_EQ(f.con.Text(15, 76, 3), c.shown) << c.typed << " then " << c.after.size() << " keys";
  }
}

// ---- stamps --------------------------------------------------------------------

const std::vector<std::string> kToFCall = {kDown, kDown, kDown, kDown, kDown, kDown};

// Six Downs and a Right reach the time at (10, 24). With no date Enter opens no input there, so
// the following Esc leaves the form at once; the Enter still marks the record.
TEST(FieldEditMode, FirstCallTimeWithoutADateDoesNothing) {
  FormFixture f;
  f.rec.SetFCall(0);
  // The constructor painted the seeded time. Without painting again the old 12:00:00 would still
  // stand in the cell that is expected to be blank.
  PaintRecordValues(f.app, Region::kAll);
  f.Run(Then(kToFCall, {kRight, kEnter, kEsc}));
  EXPECT_EQ(f.rec.FCall(), 0u);
  EXPECT_TRUE(f.app.store.recordModified);
  EXPECT_EQ(f.con.Text(10, 24, 8), std::string(8, ' '));
}

TEST(FieldEditMode, StampDatesAndTimes) {
  FormFixture f;
  // The last call's date, then its time (capped at 23:59:59, which the
  // stamp's two-second steps keep as 23:59:58).
  f.Run(Then(kToFCall, {kDown, kEnter, kCtrlEnd, "020324", kEnter, kRight, kEnter, kCtrlEnd,
                        "256199", kEnter, kEsc}));
  // Both edits work on one stamp: the time typed second must not disturb the date typed first.
  EXPECT_EQ(StampToText(f.rec.LCall(), 0), "02/03/2423:59:58");
  EXPECT_EQ(f.con.Text(11, 10, 8), "02/03/24");
  EXPECT_EQ(f.con.Text(11, 24, 8), "23:59:58");
}

// The date and the time are two cells of one stamp, so a change at (10, 10) has to redraw (10, 24)
// as well, although the cursor never goes there.
TEST(FieldEditMode, EmptyingTheFirstCallDateBlanksItsTime) {
  FormFixture f;
  f.Run(Then(kToFCall, {kEnter, kCtrlEnd, kEnter, kEsc}));
  EXPECT_FALSE(StampHasDate(f.rec.FCall()));
  EXPECT_EQ(f.con.Text(10, 10, 8), "Unknown ");
  EXPECT_EQ(f.con.Text(10, 24, 8), std::string(8, ' '));
}

TEST(FieldEditMode, EscKeepsTheStamp) {
  FormFixture f;
  const uint32_t before = f.rec.LCall();
  // The input is already empty when Esc comes, so the stamp survives only if nothing is stored
  // before Enter.
  f.Run(Then(kToFCall, {kDown, kEnter, kCtrlEnd, kEsc, kEsc}));
  EXPECT_EQ(f.rec.LCall(), before);
}

TEST(FieldEditMode, FileScanDateTakesTheTimeOfDay) {
  FormFixture f;
  // The clock is a day ahead of the typed date. This shows that the day comes from the input and
  // only the time from the clock. The even second fits a stamp without rounding.
  f.fx.clock.now = LocalTime{2024, 6, 15, 9, 41, 26};
  f.Run({kEnd, kUp, kEnter, kCtrlEnd, "140624", kEnter, kEsc});
  EXPECT_EQ(StampToText(f.rec.LastFileScanDate(), 0), "14/06/2409:41:26");
  EXPECT_EQ(f.con.Text(16, 21, 8), "14/06/24");
}

// ---- the description editor ---------------------------------------------------

struct DescFixture : FormFixture {
  // The slot number goes into the header of a stored description, where the test of the file's
  // bytes looks for it as the word 7.
  DescFixture() { rec.SetLastReadSlot(7); }
  std::string ExtPath() const { return fx.Path("USER.EXT"); }
  // Runs the form: End, Enter into the description, the keys, then Esc.
  void RunDescription(const std::vector<std::string>& keys) {
    std::vector<std::string> all = {kEnd, kEnter};
    all.insert(all.end(), keys.begin(), keys.end());
    all.push_back(kEsc);
    Run(all);
  }
  // Lines in the store are padded to 55 characters, so compare them with Pad().
  std::string Line(int i) const { return app.store.descLines[size_t(i)]; }
};

std::string Pad(std::string s) {
  // Fills up to 55 with blanks, and would also cut a longer text to that length.
  s.resize(55, ' ');
  return s;
}

TEST(DescriptionEditor, EnterOnAnEmptyFirstLineFinishesAtOnce) {
  DescFixture f;
  f.RunDescription({kEnter});
  // Offset 0 stands for no description, and so it must stay when nothing was typed.
  EXPECT_EQ(f.rec.ExtOffset(), 0);
  EXPECT_FALSE(std::filesystem::exists(f.ExtPath()));
  EXPECT_EQ(f.Line(0), Pad(""));
}

TEST(DescriptionEditor, EnterMovesDownAndStoresAfterTheLastLine) {
  DescFixture f;
  f.RunDescription({"First", kEnter, "Second", kEnter, "Third", kEnter});
  EXPECT_EQ(f.Line(0), Pad("First"));
  EXPECT_EQ(f.Line(1), Pad("Second"));
  EXPECT_EQ(f.Line(2), Pad("Third"));
  // Stored as one entry at the end of a new description file.
  EXPECT_EQ(f.rec.ExtOffset(), 2);
  EXPECT_TRUE(f.app.store.recordModified);
  // Only the last line loses its padding: 55 + 55 + 5 = 115 characters.
  const std::string text = Pad("First") + Pad("Second") + "Third";
  const std::string file = fixture::ReadBytes(f.ExtPath());
  // After the two-byte mark "C!" comes the entry at offset 2: the slot as a low-byte-first word,
  // the length 116 counting the closing NUL, then the text. With 116 the length still fits in its
  // low byte.
  EXPECT_EQ(file, std::string("C!") + '\x07' + '\0' + char(text.size() + 1) + '\0' + text + '\0');
  EXPECT_EQ(f.con.Text(18, 3, 55), Pad("First"));
  EXPECT_EQ(f.con.Fg(18, 3), f.app.colors.lightMagenta);
  EXPECT_EQ(f.con.Bg(18, 3), 0);  // Color2: on black
  EXPECT_EQ(f.con.Text(17, 25, 12), "Description:");
  EXPECT_EQ(f.con.Bg(17, 25), f.app.colors.screenBg);  // left by Esc, unhighlighted
}

TEST(DescriptionEditor, UpAndDownWrapAndKeepThePosition) {
  DescFixture f;
  // "ab" on line 1; Down to line 2 at position 3; Up twice wraps to line 3
  // at position 4; Ctrl-Enter finishes.
  f.RunDescription({"ab", kDown, "c", kUp, kUp, "d", kCtrlEnter});
  EXPECT_EQ(f.Line(0), Pad("ab"));
  // "ab" leaves the cursor at position 3, so "c" lands there, and the two cells before it are
  // blanks.
  EXPECT_EQ(f.Line(1), Pad("  c"));
  EXPECT_EQ(f.Line(2), Pad("   d"));
}

TEST(DescriptionEditor, EscKeepsTheOtherLinesChanges) {
  DescFixture f;
  f.app.store.descLines = {Pad("old one"), Pad("old two"), Pad("old three")};
  // Enter accepts the first line and moves on; Esc then drops only the line being typed. The first
  // line still counts as a change, so the description is stored.
  f.RunDescription({kCtrlEnd, "new one", kEnter, kCtrlEnd, "lost", kEsc});
  EXPECT_EQ(f.Line(0), Pad("new one"));
  EXPECT_EQ(f.Line(1), Pad("old two"));
  EXPECT_GT(f.rec.ExtOffset(), 0);
  // Read back from the file through a copy, so that loading cannot alter the store under test. The
  // last line returns without its padding.
  UserStore copy = f.app.store;
  EXPECT_EQ(LoadDescription(copy), Pad("new one") + Pad("old two") + "old three");
}

TEST(DescriptionEditor, UnchangedLinesWriteNothing) {
  DescFixture f;
  f.app.store.descLines = {Pad("same"), Pad(""), Pad("")};
  // An arbitrary offset with no file behind it: any attempt to store would replace it and create
  // the file.
  f.rec.SetExtOffset(99);
  // Enter on the empty second line ends the editor, so the Esc added by RunDescription leaves the
  // form.
  f.RunDescription({kEnd, kEnter, kEnter});
  EXPECT_EQ(f.rec.ExtOffset(), 99);
  EXPECT_FALSE(std::filesystem::exists(f.ExtPath()));
}

// A purge holds the whole-file lock while it rewrites the description file:
// the append waits for it to end, and refuses once the wait is over.
TEST(DescriptionEditor, TheAppendWaitsForTheLockAndRefusesWhenItStaysBusy) {
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "released during the wait" : "busy past the wait");
    DescFixture f;
    f.app.store.descLines = {Pad("old one"), Pad(""), Pad("")};
    f.rec.SetExtOffset(77);
    f.app.store.lockWaitMs = released ? 5000 : 100;
    std::optional<fs::WholeFileLock> other = fs::WholeFileLock::TryTake(f.app.store.base + ".BBS");
    ASSERT_TRUE(other);
    std::thread purge([&] {
      if (!released) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      other.reset();
    });
    const int bells = f.con.Bells();
    std::vector<std::string> keys = {kCtrlEnd, "new", kEnter, kEnter};
    if (!released) keys.push_back("x");  // closes the message box
    try {
      f.RunDescription(keys);
    } catch (...) {
      purge.join();
      throw;
    }
    purge.join();
    if (released) {
      EXPECT_GT(f.rec.ExtOffset(), 0);
      EXPECT_NE(f.rec.ExtOffset(), 77);
      UserStore copy = f.app.store;
      EXPECT_EQ(LoadDescription(copy), "new");
      EXPECT_EQ(f.con.Bells(), bells);
      continue;
    }
    EXPECT_EQ(f.con.Bells(), bells + 1) << "the busy message";
    EXPECT_FALSE(std::filesystem::exists(f.ExtPath()));
    EXPECT_EQ(f.rec.ExtOffset(), 77);
    EXPECT_EQ(f.Line(0), Pad("old one")) << "nothing was stored";
    EXPECT_EQ(f.con.Text(18, 3, 55), Pad("old one"));
  }
}

TEST(DescriptionEditor, FailureKeepsTheOffsetAndEndsWithTheMessage) {
  DescFixture f;
  f.app.store.base = cp437::FromUtf8(f.fx.Path("missing/USER"));
  f.rec.SetExtOffset(1234);
  f.Push({kEnd, kEnter, "text", kEnter, kEnter});
  try {
    FieldEditMode(f.app);
    ADD_FAILURE() << "the description editor returned";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.text, "Error: " + f.app.store.base + ".Ext, Bad path or name?\a");
  }
  EXPECT_EQ(f.rec.ExtOffset(), 1234);
  EXPECT_EQ(f.con.Text(18, 1, 80), std::string(80, ' '));  // the screen was cleared
  EXPECT_EQ(f.con.Fg(1, 1), f.app.colors.yellow);
  EXPECT_EQ(f.con.Bg(1, 1), 0);
}

// The program ends when a description cannot be stored; what else the
// operator changed in the record goes to the file first.
TEST(DescriptionEditor, FailureWritesTheRecordsOtherChangesFirst) {
  DescFixture f;
  fixture::WriteBytes(f.ExtPath(), "C");  // no room for an entry: nothing can point at one
  f.Push({kDown, kEnter, kCtrlEnd, "Kiel", kEnter, kEnd, kEnter, "text", kEnter, kEnter});
  EXPECT_THROW(FieldEditMode(f.app), ProgramEnd);
  const UserRecord onDisk = fixture::ReadUserFile(f.fx.Path("USER.BBS"))[0];
  EXPECT_EQ(onDisk.City(), StoreText("Kiel", 36));
  EXPECT_EQ(onDisk.ExtOffset(), 0);
  EXPECT_EQ(fixture::ReadBytes(f.ExtPath()), "C");
}

// The whole way out: the run ends with 1 and the message comes after the
// terminal is given back, in yellow.
TEST(DescriptionEditor, FailureEndsTheRunWithExitCodeOne) {
  fixture::TempDir dir;
  fixture::InstallSpec spec;
  spec.hostDir = dir.path() + "/";
  fixture::WriteInstallation(dir.path(), spec);
  MemoryBatchConsole out;
  FakeClock clock;
  std::string base;
  // Stands in for the interactive part of the program. It copies what the start-up loaded into an
  // App with scripted keys, then lets the exception pass out to RunTav, which turns it into the
  // exit code.
  TavIo io{out, clock, {}, [&](App& started) -> int {
             Console con;
             ScriptedKeyboard kb;
             App app(con, kb, clock, out);
             app.store = started.store;
             app.cfg = started.cfg;
             app.colors = started.colors;
             app.store.base = cp437::FromUtf8(dir / "gone/USER");
             // Kept outside the lambda, as the expected message is built from it after the run is
             // over.
             base = app.store.base;
             kb.Type("x");
             kb.Push("\r");
             kb.Push("\r");
             DescriptionEditor(app);
             return 0;
           }};
  ProcessEnv env;
  env.args = {"/m" + (dir / "COR.PRM")};
  // Reports every variable as unset, so the environment of the machine running the test has no
  // influence.
  env.getenv = [](const std::string&) { return std::nullopt; };
  EXPECT_EQ(RunTav(env, io), 1);
  const std::string line = "Error: " + base + ".Ext, Bad path or name?\a";
  EXPECT_EQ(out.text, "\n" + line + "\n");
  // Colours are recorded one per character of the text; index 1 skips the leading newline.
  EXPECT_EQ(out.colors.substr(1, line.size()), std::string(line.size(), char(14)));
}

TEST(FieldEditMode, RecordKeyEOpensIt) {
  FormFixture f;
  // The keys are queued first because HandleCommandKey returns only after the Esc that leaves the
  // mode.
  f.Push({kEnter, kCtrlEnd, "Renamed", kEnter, kEsc});
  HandleCommandKey(f.app, "e");
  EXPECT_EQ(f.rec.Name(), StoreText("Renamed", 36));
  EXPECT_EQ(f.fx.kb.Remaining(), 0u);
}

}  // namespace
}  // namespace tav
