#pragma once
// The record form: every field of the record screen in one table, in the
// order the screen paints them. A row says where the value stands and how
// wide it is, its label and hot letter, how the value reads from the record
// and shows, which run of values repaints it, whether a date-format change
// repaints it, and how the field editor edits it. The labels and the blanks
// between them, the value painter, the date repaint, the field editor's
// cells and its cursor moves are all derived from this table; adding a
// field is one row here (and, for a field the record does not name yet, its
// accessor in userfile/user_record_fields.inc).
#include <cstdint>
#include <span>
#include <string>

#include "browser/app.h"
#include "screen/color_scheme.h"
#include "userfile/user_record.h"

namespace tav {

// A place on the screen (row, column of a value's first character).
struct FieldCell {
  int row = 0, col = 0;
  bool operator==(const FieldCell&) const = default;
};

// How a value reads and shows. Numbers are right-aligned in the width;
// texts shorter than the width are padded with blanks.
enum class FieldFormat : uint8_t {
  kRecordNumber,  // the position shown (title row); its place follows the count
  kRecordCount,   // the records in the file (title row)
  kText,          // the record's bytes, blanks from the first NUL, cut to the width
  kPassword,      // in clear only where the visibility rule allows
  kStatus,        // the status marker, in colours of its own
  kStampDate,     // the date of a stamp in the date format ("Unknown ")
  kStampTime,     // the time of a stamp
  kDatedTime,     // the time of a stamp, blank while the stamp has no date
  kLong,          // signed 32 bits
  kWord,          // unsigned 16 bits
  kHundredths,    // unsigned 16 bits as "###.##"
  kByte,          // one byte
  kByteLeft,      // one byte, left-aligned
  kClassName,     // the access class of the level (9 columns at most)
  kLanguage,      // the language's name (0-7, else blank)
  kHelpLevel,     // "Novice", "Regular", "Expert"
  kVideoMode,     // "TTY", "ANSI", "Rip", "Avatar"
  kArchiver,      // the archiver's name
  kProtocol,      // the protocol's name
  kBirthDate,     // DobDay, DobMonth, DobYear in the date format
  kSex,           // "Male", "Female", "Unknown"
  kExpiry,        // the expiry setting in one line
  kKeys,          // the 32 keys, a label where held
  kDescription,   // the description lines, or the restore-mode banner
  kFlag,          // "Y" or "N" for one bit
};

// How the field editor (record key E) edits a field.
enum class FieldEdit : uint8_t {
  kNone,         // not a cell of the field editor
  kText,         // the line editor on the text's bytes
  kBirthDate,    // six digits in the order of the date format
  kSex,          // the sex selector
  kStampDate,    // the date part of a stamp (its time cells follow it)
  kStampTime,    // the time part, only while the stamp has a date
  kScanDate,     // the date part, the time part from the clock
  kLong,         // a signed number in the field's width
  kWord,         // an unsigned 16-bit number in five columns
  kHundredths,   // the raw word of a "###.##" value
  kByte,         // a number up to 255 in three columns
  kDescription,  // the description editor (rows of the description)
};

// The runs of values a repaint covers, in painting order: a region code of
// the record screen repaints one contiguous sequence of them.
enum class ValueRun : uint8_t {
  kHeadToStatus = 1,  // record numbers, Name, password, status marker
  kRow5,              // City, LPWChg, Nulls
  kRows6To9,          // rows 6-9 up to the message area
  kRows9To11,         // protocol, first call, expiry, last call, keys
  kStatsHead,         // the first two statistics
  kStatsMid,          // MtxCrd .. PCrd
  kStatsTail,         // TimeTdy, ScrW, LastFileScanDate, PDbt
  kBottom,            // TimeCrd, ScrL, the description
  kFlags,             // the twelve flags of the pane
};

struct FieldLabel {
  int col = 0;
  const char* text = nullptr;  // on the value's row; nullptr = none
  char hot = 0;                // its first occurrence is drawn in lightCyan; 0 = none
};

struct FormField {
  int row, col, width;  // the value's cells: every one of them is painted
  int lines = 1;        // rows from `row` down
  FieldLabel label{};
  FieldFormat format;
  FieldSpan at{};           // the record's bytes the value reads (and the editor writes)
  unsigned bit = 0;         // kFlag: the bit of `at`
  bool setMeansNo = false;  // kFlag: "N" while the bit is set
  ValueRun run;
  bool onDateFormat = false;  // a date-format change repaints it
  FieldEdit edit = FieldEdit::kNone;
  FieldCell cell{0, 0};  // the editor's cell where it is not (row, col)
  int ColorScheme::*fg = &ColorScheme::valueFg;
  int ColorScheme::*bg = &ColorScheme::valueBg;
  int ColorScheme::*inputBg = &ColorScheme::barBg;  // behind the editor's input

  FieldCell Cell() const { return cell.row ? cell : FieldCell{row, col}; }
  bool Covers(int r, int c) const {
    return r >= row && r < row + lines && c >= col && c < col + width;
  }
};

// The table, in painting order.
std::span<const FormField> RecordForm();

// The field of a format that stands once on the screen (status, password,
// expiry, keys, description ...), or the first one reading the record's
// bytes at `offset` (a flag: that bit of them). Asking for one the table
// lacks is a programming error.
const FormField& FormFieldOf(FieldFormat format);
const FormField& FormFieldAt(int offset, unsigned bit = 0);

// The value as the screen shows it, before padding to the field's width.
// kDescription and kStatus are painted by their own painters.
std::string ValueText(const App& app, const FormField& field);

// The cells a shadowed box covers: the box, the shadow column to its right
// and the shadow row below it, one column in.
struct BoxArea {
  int row, col, width, height;
  bool Covers(int r, int c) const {
    return (r >= row && r < row + height && c >= col && c <= col + width) ||
           (r == row + height && c > col && c <= col + width);
  }
};

}  // namespace tav
