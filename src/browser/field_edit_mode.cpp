#include "browser/field_edit_mode.h"
#include "browser/record_screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <optional>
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
constexpr int kWordColumns = 5;     // the digits of an unsigned 16-bit number

using E = FieldEdit;

bool IsCell(const FormField& f) { return f.edit != E::kNone; }

const FormField* FindCell(FieldCell at) {
  for (const FormField& f : RecordForm())
    if (IsCell(f) && f.Cell() == at) return &f;
  return nullptr;
}

// The text of a cell as the record screen shows it, from the cell's column
// on; the description's cell is the frame's title.
std::string CellText(const App& app, const FormField& f) {
  if (f.edit == E::kDescription) return "Description:";
  return ValueText(app, f).substr(size_t(f.Cell().col - f.col));
}

// The cells by row, then column.
std::vector<FieldCell> SortedCells() {
  std::vector<FieldCell> cells;
  for (const FormField& f : RecordForm())
    if (IsCell(f)) cells.push_back(f.Cell());
  std::sort(cells.begin(), cells.end(), [](FieldCell a, FieldCell b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  return cells;
}

void SetHighlightColors(App& app) {
  const ColorScheme& c = app.colors;
  app.con.SetColors(c.barFg, c.green);
}

void SetInputColors(App& app, int bg) { app.con.SetColors(app.colors.brightWhite, bg); }

// The stored bytes change only for a text that differs from the one offered,
// so leaving the editor with Esc or the same text keeps every byte.
void EditText(App& app, const FormField& f) {
  UserRecord& rec = app.store.rec;
  const std::string raw = rec.Raw(f.at.offset, f.at.width);
  std::string text = raw;
  int width = f.at.width;
  std::string exitKey;
  SetInputColors(app, app.colors.*f.inputBg);
  EditField(app, text, f.Cell().row, f.Cell().col, 'A', width, kFill, exitKey);
  if (exitKey == "\x1b") return;
  // The offered text in its stored form: the editor hands that back unchanged.
  if (text == StoreText(raw.substr(0, raw.find('\0')), f.at.width)) return;
  rec.SetRaw(f.at.offset, f.at.width, StoreText(text, f.at.width));
}

void EditBirthDate(App& app, const FormField& f) {
  std::string shown = DobToText(app.store.rec, app.cfg.dateFormat);
  std::string text;
  if (shown != "Unknown ")
    for (char ch : shown)
      if (ch != '/') text += ch;
  const std::string offered = text;
  int width = 6;
  std::string exitKey;
  SetInputColors(app, app.colors.*f.inputBg);
  EditField(app, text, f.Cell().row, f.Cell().col, 'D', width, ' ', exitKey);
  if (exitKey == "\x1b") return;  // Esc leaves the date as it was
  // Two digits cannot tell 1910 from 2010: a date the operator did not
  // change keeps its stored year (and its bytes).
  if (text == offered) return;
  StoreBirthDate(app, text);
}

// Date and time parts of a stamp. Esc leaves the stamp exactly as it was.
void EditStampCell(App& app, const FormField& f) {
  UserRecord& rec = app.store.rec;
  const uint32_t stamp = rec.U32(f.at.offset);
  const ColorScheme& c = app.colors;
  std::string exitKey;
  char mode = 'D';
  if (f.edit == E::kStampTime) {
    if (!StampHasDate(stamp)) return;
    mode = 'T';
  }
  if (f.edit == E::kScanDate) exitKey = "C";
  const FieldCell at = f.Cell();
  const uint32_t edited =
      EditStamp(app, stamp, at.row, at.col, c.brightWhite, c.*f.inputBg, mode, exitKey);
  if (exitKey == "\x1b") return;
  rec.SetU32(f.at.offset, edited);
}

// True when a one-byte number was refused: EditByte then left the old value
// in its own left-aligned form at the cell.
bool EditNumberCell(App& app, const FormField& f) {
  UserRecord& rec = app.store.rec;
  const int off = f.at.offset;
  const FieldCell at = f.Cell();
  switch (f.edit) {
    case E::kLong: {
      int32_t v = rec.S32(off);
      SetInputColors(app, app.colors.*f.inputBg);
      if (EditLong(app, v, at.row, at.col, f.width)) rec.SetS32(off, v);
      return false;
    }
    case E::kHundredths:
    case E::kWord: {
      SetInputColors(app, app.colors.*f.inputBg);
      // The raw word takes the digit columns; the one after them is blanked.
      if (f.edit == E::kHundredths) app.con.PrintAt(at.row, at.col + kWordColumns, " ");
      uint16_t v = rec.U16(off);
      if (EditWord(app, v, at.row, at.col, 'N', kWordColumns)) rec.SetU16(off, v);
      return false;
    }
    case E::kByte: {
      uint8_t v = rec.U8(off);
      if (EditByte(app, v, at.row, at.col)) {
        rec.SetU8(off, v);
        return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// True when the cell keeps the text its editor left (see EditNumberCell).
bool EditCell(App& app, const FormField& f) {
  switch (f.edit) {
    case E::kNone:
      return false;
    case E::kText:
      EditText(app, f);
      return false;
    case E::kBirthDate:
      EditBirthDate(app, f);
      return false;
    case E::kSex:
      app.store.rec.SetU8(f.at.offset, SexSelector(app, app.store.rec.U8(f.at.offset)));
      return false;
    case E::kStampDate:
    case E::kStampTime:
    case E::kScanDate:
      EditStampCell(app, f);
      return false;
    case E::kLong:
    case E::kWord:
    case E::kHundredths:
    case E::kByte:
      return EditNumberCell(app, f);
    case E::kDescription:
      DescriptionEditor(app);
      return false;
  }
  return false;
}

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The cell of `row` nearest to `col` (the left one of two as near).
FieldCell Nearest(const std::vector<FieldCell>& cells, int row, int col) {
  FieldCell best{0, 0};
  for (const FieldCell& c : cells)
    if (c.row == row && (!best.row || std::abs(c.col - col) < std::abs(best.col - col))) best = c;
  return best;
}

}  // namespace

FieldCell MoveFieldCursor(FieldCell from, int scan) {
  const std::vector<FieldCell> cells = SortedCells();
  if (cells.empty()) return from;
  switch (scan) {
    case key::kHome:
      return cells.front();
    case key::kEnd:
      return cells.back();
    case key::kDown: {
      int row = cells.front().row;  // from the last row around to the first
      for (const FieldCell& c : cells)
        if (c.row > from.row) {
          row = c.row;
          break;
        }
      return Nearest(cells, row, from.col);
    }
    case key::kUp: {
      int row = cells.back().row;
      for (auto c = cells.rbegin(); c != cells.rend(); ++c)
        if (c->row < from.row) {
          row = c->row;
          break;
        }
      return Nearest(cells, row, from.col);
    }
    case key::kRight:
    case key::kLeft: {
      std::vector<FieldCell> row;
      for (const FieldCell& c : cells)
        if (c.row == from.row) row.push_back(c);
      const auto it = std::find(row.begin(), row.end(), from);
      if (it == row.end()) return from;
      const size_t i = size_t(it - row.begin()), n = row.size();
      return row[scan == key::kRight ? (i + 1) % n : (i + n - 1) % n];
    }
    default:
      return from;
  }
}

namespace {

// As PaintField; `asEditorLeftIt` paints a one-byte number the way EditByte
// repaints it (left-aligned in 3 columns) rather than the record screen's way.
void PaintCell(App& app, FieldCell at, bool highlighted, bool asEditorLeftIt) {
  const int row = at.row, col = at.col;
  const FormField* f = FindCell(at);
  if (!f) return;
  const ColorScheme& c = app.colors;
  if (highlighted)
    SetHighlightColors(app);
  else if (f->edit == E::kDescription)
    app.con.SetColors(c.textFg, c.screenBg);
  else
    SetValueColors(app);
  std::string text = CellText(app, *f);
  if (asEditorLeftIt && f->edit == E::kByte) {
    text = std::to_string(app.store.rec.U8(f->at.offset));
    text.resize(3, ' ');
  }
  app.con.PrintAt(row, col, text);
  // The time beside a date follows the date (it blanks when the date goes).
  if (f->edit != E::kStampDate) return;
  for (const FormField& t : RecordForm()) {
    if (&t == f || !IsCell(t) || t.at.offset != f->at.offset) continue;
    SetValueColors(app);
    app.con.PrintAt(t.Cell().row, t.Cell().col, CellText(app, t));
  }
}

}  // namespace

void PaintField(App& app, int row, int col, bool highlighted) {
  PaintCell(app, {row, col}, highlighted, false);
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
  const FormField& d = FormFieldOf(FieldFormat::kDescription);
  const std::array<std::string, 3> shown = s.descLines;
  std::array<std::string, 3> work = s.descLines;

  size_t line = 0;
  int pos = 1;
  for (;;) {
    const int row = d.row + int(line);
    std::string text = work[line];
    int width = pos;
    std::string exitKey;
    SetInputColors(app, c.*d.inputBg);
    EditField(app, text, row, d.col, 'E', width, ' ', exitKey);
    work[line] = FitWidth(text, size_t(d.width));  // the editor may hand back fewer columns
    pos = width;
    app.con.SetColors(app.colors.*d.fg, app.colors.*d.bg);
    app.con.PrintAt(row, d.col, work[line]);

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
  throw ProgramEnd{.exitCode = 1,
                   .text = "Error: " + s.base + ".Ext" + ", Bad path or name?" +
                           std::string(1, app.cfg.soundChar),
                   .fg = kYellowFg};
}

void FieldEditMode(App& app) {
  FieldCell cur = MoveFieldCursor({}, key::kHome);
  PaintField(app, cur.row, cur.col, true);
  // A refused byte leaves the old value as EditByte repainted it; the cell
  // keeps that form until the cursor leaves it.
  bool keepEditorText = false;
  for (;;) {
    const std::string k = WaitForKey(app);
    if (key::IsExt(k)) {
      const int scan = key::ScanOf(k);
      if (scan == key::kHome || scan == key::kUp || scan == key::kLeft || scan == key::kRight ||
          scan == key::kEnd || scan == key::kDown) {
        PaintCell(app, cur, false, keepEditorText);
        keepEditorText = false;
        cur = MoveFieldCursor(cur, scan);
        PaintField(app, cur.row, cur.col, true);
      }
      continue;
    }
    if (k == "\r") {
      const FormField* f = FindCell(cur);
      keepEditorText = f && EditCell(app, *f);
      PaintCell(app, cur, true, keepEditorText);
      app.store.recordModified = true;
    } else if (k == "\x1b") {
      PaintCell(app, cur, false, keepEditorText);
      return;
    }
  }
}

}  // namespace tav
