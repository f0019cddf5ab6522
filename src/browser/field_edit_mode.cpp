#include "browser/field_edit_mode.h"
#include "browser/record_screen.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "browser/edit_stamp.h"
#include "browser/list_picker.h"
#include "maintenance/progress.h"
#include "platform/durable.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/edit_field.h"
#include "screen/number_input.h"
#include "userfile/conversions.h"
#include "userfile/description.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr char kFill = char(0xB0);  // "░"
constexpr int kDescWidth = 55;

enum class Kind {
  kText,        // EditField mode 'A' on a text field
  kBirthDate,   // the birth-date input
  kSex,         // the sex selector
  kStampDate,   // EditStamp, date part
  kStampTime,   // EditStamp, time part (only while the date is known)
  kScanDate,    // LastFileScanDate: date part, time part from the clock
  kLong,        // EditLong, 8 columns
  kWord,        // EditWord, 5 columns
  kHundredths,  // EditWord, 5 columns, over a "###.##" value
  kByte,        // EditByte
  kDescription,
};

// One cell of the form: where it stands, what it edits and where the value
// lives in the record (offset and width for texts).
struct FormCell {
  int row, col;
  Kind kind;
  int off;
  int width;
};

const std::vector<FormCell>& Cells() {
  using R = UserRecord;
  static const std::vector<FormCell> kCells = {
      {4, 3, Kind::kText, R::kNameOff, R::kNameWidth},
      {5, 3, Kind::kText, R::kCityOff, R::kCityWidth},
      {6, 10, Kind::kText, R::kAliasOff, R::kAliasWidth},
      {7, 10, Kind::kText, R::kPhoneOff, R::kPhoneWidth},
      {8, 10, Kind::kText, R::kDataPhoneOff, R::kDataPhoneWidth},
      {9, 10, Kind::kBirthDate, 0, 8},
      {9, 24, Kind::kSex, R::kSexOff, 7},
      {10, 10, Kind::kStampDate, R::kFCallOff, 8},
      {10, 24, Kind::kStampTime, R::kFCallOff, 8},
      {11, 10, Kind::kStampDate, R::kLCallOff, 8},
      {11, 24, Kind::kStampTime, R::kLCallOff, 8},
      {13, 12, Kind::kLong, R::kDnFilesTodayOff, 8},
      {13, 21, Kind::kLong, R::kDnKbTodayOff, 8},
      {13, 41, Kind::kHundredths, R::kMtxCrdOff, 6},
      {13, 58, Kind::kWord, R::kCallTotOff, 5},
      {13, 71, Kind::kLong, R::kMsgROff, 8},
      {14, 12, Kind::kLong, R::kDnFilesOff, 8},
      {14, 21, Kind::kLong, R::kDnKbOff, 8},
      {14, 41, Kind::kHundredths, R::kMtxDbtOff, 6},
      {14, 58, Kind::kWord, R::kCallTdyOff, 5},
      {14, 71, Kind::kLong, R::kMsgWOff, 8},
      {15, 12, Kind::kLong, R::kUpFilesOff, 8},
      {15, 21, Kind::kLong, R::kUpKbOff, 8},
      {15, 39, Kind::kLong, R::kPCrdOff, 8},
      {15, 58, Kind::kWord, R::kTimeTdyOff, 5},
      {15, 76, Kind::kByte, R::kScrWOff, 3},
      {16, 21, Kind::kScanDate, R::kLastFileScanDateOff, 8},
      {16, 39, Kind::kLong, R::kPDbtOff, 8},
      {16, 58, Kind::kWord, R::kTimeCrdOff, 5},
      {16, 76, Kind::kByte, R::kScrLOff, 3},
      {17, 25, Kind::kDescription, 0, 12},
  };
  return kCells;
}

const FormCell* FindCell(int row, int col) {
  for (const FormCell& c : Cells())
    if (c.row == row && c.col == col) return &c;
  return nullptr;
}

// The text of a cell's value as the record screen shows it.
std::string CellText(const App& app, const FormCell& cell) {
  const UserRecord& rec = app.store.rec;
  const int fmt = app.cfg.dateFormat;
  switch (cell.kind) {
    case Kind::kText:
      return TextForDisplay(rec.Raw(cell.off, cell.width));
    case Kind::kBirthDate:
      return DobToText(rec, fmt);
    case Kind::kSex:
      return SexText(rec.Sex());
    case Kind::kStampDate:
    case Kind::kScanDate:
      return StampToText(rec.U32(cell.off), fmt).substr(0, 8);
    case Kind::kStampTime: {
      const uint32_t stamp = rec.U32(cell.off);
      // A first call without a date shows no time; the last call always does.
      if (cell.off == UserRecord::kFCallOff && !StampHasDate(stamp)) return std::string(8, ' ');
      return StampToText(stamp, fmt).substr(8, 8);
    }
    case Kind::kLong:
      return RightNumber(rec.S32(cell.off), 8);
    case Kind::kWord:
      return RightNumber(rec.U16(cell.off), 5);
    case Kind::kHundredths:
      return Hundredths(rec.U16(cell.off));
    case Kind::kByte:
      return RightNumber(rec.U8(cell.off), 3);
    case Kind::kDescription:
      return "Description:";
  }
  return "";
}

void SetHighlightColors(App& app) {
  const ColorScheme& c = app.colors;
  app.con.SetColors(c.barFg, c.green);
}

void SetInputColors(App& app, int bg) { app.con.SetColors(app.colors.brightWhite, bg); }

// The stored bytes change only for a text that differs from the one offered,
// so leaving the editor with Esc or the same text keeps every byte.
void EditText(App& app, const FormCell& cell) {
  UserRecord& rec = app.store.rec;
  const std::string raw = rec.Raw(cell.off, cell.width);
  std::string text = raw;
  int width = cell.width;
  std::string exitKey;
  SetInputColors(app, app.colors.barBg);
  EditField(app, text, cell.row, cell.col, 'A', width, kFill, exitKey);
  if (exitKey == "\x1b") return;
  // The offered text in its stored form: the editor hands that back unchanged.
  if (text == StoreText(raw.substr(0, raw.find('\0')), cell.width)) return;
  rec.SetRaw(cell.off, cell.width, StoreText(text, cell.width));
}

void EditBirthDate(App& app, const FormCell& cell) {
  std::string shown = DobToText(app.store.rec, app.cfg.dateFormat);
  std::string text;
  if (shown != "Unknown ")
    for (char ch : shown)
      if (ch != '/') text += ch;
  const std::string offered = text;
  int width = 6;
  std::string exitKey;
  SetInputColors(app, app.colors.barBg);
  EditField(app, text, cell.row, cell.col, 'D', width, ' ', exitKey);
  if (exitKey == "\x1b") return;  // Esc leaves the date as it was
  // Two digits cannot tell 1910 from 2010: a date the operator did not
  // change keeps its stored year (and its bytes).
  if (text == offered) return;
  StoreBirthDate(app, text);
}

// Date and time parts of a stamp. Esc leaves the stamp exactly as it was.
void EditStampCell(App& app, const FormCell& cell) {
  UserRecord& rec = app.store.rec;
  const uint32_t stamp = rec.U32(cell.off);
  const ColorScheme& c = app.colors;
  const int bg = cell.off == UserRecord::kFCallOff ? c.barBg : c.red;
  std::string exitKey;
  char mode = 'D';
  if (cell.kind == Kind::kStampTime) {
    if (!StampHasDate(stamp)) return;
    mode = 'T';
  }
  if (cell.kind == Kind::kScanDate) exitKey = "C";
  const uint32_t edited =
      EditStamp(app, stamp, cell.row, cell.col, c.brightWhite, bg, mode, exitKey);
  if (exitKey == "\x1b") return;
  rec.SetU32(cell.off, edited);
}

void EditNumberCell(App& app, const FormCell& cell) {
  UserRecord& rec = app.store.rec;
  const ColorScheme& c = app.colors;
  switch (cell.kind) {
    case Kind::kLong: {
      int32_t v = rec.S32(cell.off);
      SetInputColors(app, c.barBg);
      if (EditLong(app, v, cell.row, cell.col, 8)) rec.SetS32(cell.off, v);
      return;
    }
    case Kind::kHundredths:
    case Kind::kWord: {
      SetInputColors(app, c.barBg);
      if (cell.kind == Kind::kHundredths) app.con.PrintAt(cell.row, 46, " ");
      uint16_t v = rec.U16(cell.off);
      if (EditWord(app, v, cell.row, cell.col, 'N', 5)) rec.SetU16(cell.off, v);
      return;
    }
    case Kind::kByte: {
      uint8_t v = rec.U8(cell.off);
      if (EditByte(app, v, cell.row, cell.col)) rec.SetU8(cell.off, v);
      return;
    }
    default:
      return;
  }
}

void EditCell(App& app, const FormCell& cell) {
  switch (cell.kind) {
    case Kind::kText:
      EditText(app, cell);
      return;
    case Kind::kBirthDate:
      EditBirthDate(app, cell);
      return;
    case Kind::kSex:
      app.store.rec.SetSex(SexSelector(app, app.store.rec.Sex()));
      return;
    case Kind::kStampDate:
    case Kind::kStampTime:
    case Kind::kScanDate:
      EditStampCell(app, cell);
      return;
    case Kind::kLong:
    case Kind::kWord:
    case Kind::kHundredths:
    case Kind::kByte:
      EditNumberCell(app, cell);
      return;
    case Kind::kDescription:
      DescriptionEditor(app);
      return;
  }
}

// The next column of a row's sequence, or the same column when it is not in it.
int Step(const std::vector<int>& seq, int col, bool forward) {
  auto it = std::find(seq.begin(), seq.end(), col);
  if (it == seq.end()) return col;
  const size_t i = size_t(it - seq.begin()), n = seq.size();
  return seq[forward ? (i + 1) % n : (i + n - 1) % n];
}

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Where an Up or Down move puts the cursor in the row it enters: the first
// rule for that row whose range [lo, hi] holds the column it leaves gives
// the new column; with no such rule the column stays.
struct Landing {
  int row;
  int lo, hi;
  int col;
};
constexpr int kAnyLo = INT_MIN, kAnyHi = INT_MAX;

constexpr Landing kDownLandings[] = {
    {4, kAnyLo, kAnyHi, 3},   {6, kAnyLo, kAnyHi, 10}, {9, kAnyLo, kAnyHi, 10},
    {13, 10, 10, 12},         {13, kAnyLo, kAnyHi, 21}, {15, 41, 41, 39},
    {15, 71, 71, 76},         {16, kAnyLo, 20, 21},     {17, kAnyLo, kAnyHi, 25},
};
constexpr Landing kUpLandings[] = {
    {5, kAnyLo, kAnyHi, 3},  {8, kAnyLo, kAnyHi, 10},  {11, 12, 12, 10},
    {11, kAnyLo, kAnyHi, 24}, {14, 39, 39, 41},        {14, 76, 76, 71},
    {16, kAnyLo, kAnyHi, 21}, {17, kAnyLo, kAnyHi, 25},
};

int LandingColumn(std::span<const Landing> rules, int row, int col) {
  for (const Landing& l : rules)
    if (l.row == row && col >= l.lo && col <= l.hi) return l.col;
  return col;
}

}  // namespace

FieldCell MoveFieldCursor(FieldCell from, int scan) {
  FieldCell to = from;
  const int r = from.row, c = from.col;
  switch (scan) {
    case key::kHome:
      return {4, 3};
    case key::kEnd:
      return {17, 25};
    case key::kDown:
      to.row = r == 17 ? 4 : r == 11 ? 13 : r + 1;
      to.col = LandingColumn(kDownLandings, to.row, c);
      return to;
    case key::kUp:
      to.row = r == 4 ? 17 : r == 13 ? 11 : r - 1;
      to.col = LandingColumn(kUpLandings, to.row, c);
      return to;
    case key::kRight:
    case key::kLeft: {
      const bool fwd = scan == key::kRight;
      if (r >= 9 && r <= 11)
        to.col = c == 10 ? 24 : c == 24 ? 10 : c;
      else if (r == 13 || r == 14)
        to.col = Step({12, 21, 41, 58, 71}, c, fwd);
      else if (r == 15)
        to.col = Step({12, 21, 39, 58, 76}, c, fwd);
      else if (r == 16)
        to.col = Step({21, 39, 58, 76}, c, fwd);
      return to;
    }
    default:
      return from;
  }
}

void PaintField(App& app, int row, int col, bool highlighted) {
  const FormCell* cell = FindCell(row, col);
  if (!cell) return;
  const ColorScheme& c = app.colors;
  if (highlighted)
    SetHighlightColors(app);
  else if (cell->kind == Kind::kDescription)
    app.con.SetColors(c.textFg, c.screenBg);
  else
    SetValueColors(app);
  app.con.PrintAt(row, col, CellText(app, *cell));
  // The time beside a date follows the date (it blanks when the date goes).
  if (cell->kind == Kind::kStampDate) {
    SetValueColors(app);
    app.con.PrintAt(row, 24, CellText(app, *FindCell(row, 24)));
  }
}

void StoreBirthDate(App& app, const std::string& digits) {
  auto group = [&](size_t i) {
    int v = 0;
    for (size_t k = 2 * i; k < 2 * i + 2 && k < digits.size(); ++k) {
      if (digits[k] < '0' || digits[k] > '9') break;
      v = v * 10 + (digits[k] - '0');
    }
    return v;
  };
  const int a = group(0), b = group(1), g = group(2);
  int day, month, year;
  switch (app.cfg.dateFormat) {
    case 1:
      month = a;
      day = b;
      year = g;
      break;
    case 2:
      year = a;
      month = b;
      day = g;
      break;
    default:
      day = a;
      month = b;
      year = g;
      break;
  }
  if (day > 31 || month > 12) {
    day = 0;
    month = 0;
    year = 80;
  }
  UserRecord& rec = app.store.rec;
  rec.SetDobYear(uint16_t(year <= 15 ? 2000 + year : 1900 + year));
  rec.SetDobDay(uint8_t(day));
  rec.SetDobMonth(uint8_t(month));
}

void DescriptionEditor(App& app) {
  UserStore& s = app.store;
  const ColorScheme& c = app.colors;
  const std::array<std::string, 3> shown = s.descLines;
  std::array<std::string, 3> work = s.descLines;

  size_t line = 0;
  int pos = 1;
  for (;;) {
    const int row = 18 + int(line);
    std::string text = work[line];
    int width = pos;
    std::string exitKey;
    SetInputColors(app, c.barBg);
    EditField(app, text, row, 3, 'E', width, ' ', exitKey);
    work[line] = FitWidth(text, kDescWidth);  // the editor may hand back fewer columns
    pos = width;
    app.con.SetColors(c.lightMagenta, DescBg(app));
    app.con.PrintAt(row, 3, work[line]);

    if (exitKey == "\r") {
      if (line < 2 && !Blank(work[line])) {
        ++line;
        pos = 1;
        continue;
      }
      break;
    }
    if (exitKey == "\n" || exitKey == "\x1b") break;
    if (exitKey == "D") line = (line + 1) % 3;
    if (exitKey == "U") line = (line + 2) % 3;
  }

  bool changed = false;
  for (size_t i = 0; i < 3; ++i) {
    if (work[i] != s.descLines[i]) {
      s.descLines[i] = work[i];
      changed = true;
    }
  }
  if (!changed) return;

  const int32_t oldOffset = s.rec.ExtOffset();
  const std::string text = work[0] + work[1] + work[2];
  bool stored;
  {
    // A purge rewrites the description file whole: an entry appended while
    // it runs would stand in the old file only. The append waits for such a
    // run to end (an empty text appends nothing and needs no wait).
    std::optional<fs::WholeFileLock> lock;
    if (text.find_first_not_of(' ') != std::string::npos) {
      const std::string userFile = s.base + ".BBS";
      app.con.Flush();  // the text stands on the screen while it waits
      bool busy = false;
      try {
        lock = fs::WholeFileLock::Take(userFile, s.lockWaitMs);
        busy = !lock;
      } catch (const Failure&) {
        // No directory to lock: the append below fails and says so.
      }
      if (busy) {
        s.descLines = shown;  // nothing was stored
        ShowMessage(app, maint::BusyText(userFile), 1, 3);
        PaintDescriptionLines(app);
        return;
      }
    }
    stored = StoreDescription(s, text);
  }
  if (stored) {
    if (s.rec.ExtOffset() != oldOffset) s.recordModified = true;
    return;
  }
  // Nothing usable was written: the record keeps pointing at its old entry,
  // and the program ends with the error instead of carrying on. What else
  // the operator changed in the record goes to the file first.
  s.rec.SetExtOffset(oldOffset);
  if (s.recordModified || s.rec.bytes != s.recAsRead.bytes) {
    try {
      WriteRecord(s);
    } catch (const Failure&) {
      // Not written (its user is no longer there, the file is gone): the
      // error below ends the program all the same.
    }
  }
  app.con.SetColors(c.yellow, 0);
  app.con.ClearScreen();
  throw DescriptionNotStored{"Error: " + s.base + ".Ext" + ", Bad path or name?" +
                             std::string(1, app.cfg.soundChar)};
}

void FieldEditMode(App& app) {
  FieldCell cur;
  PaintField(app, cur.row, cur.col, true);
  for (;;) {
    const std::string k = WaitForKey(app);
    if (key::IsExt(k)) {
      const int scan = key::ScanOf(k);
      if (scan == key::kHome || scan == key::kUp || scan == key::kLeft || scan == key::kRight ||
          scan == key::kEnd || scan == key::kDown) {
        PaintField(app, cur.row, cur.col, false);
        cur = MoveFieldCursor(cur, scan);
        PaintField(app, cur.row, cur.col, true);
      }
      continue;
    }
    if (k == "\r") {
      if (const FormCell* cell = FindCell(cur.row, cur.col)) EditCell(app, *cell);
      PaintField(app, cur.row, cur.col, true);
      app.store.recordModified = true;
    } else if (k == "\x1b") {
      PaintField(app, cur.row, cur.col, false);
      return;
    }
  }
}

}  // namespace tav
