#include "browser/record_form.h"
#include "browser/record_screen.h"

#include <cstdlib>

#include "screen/draw_util.h"
#include "startup/host_files.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using F = FieldFormat;
using E = FieldEdit;
using Run = ValueRun;
using R = UserRecord;
using CS = ColorScheme;

constexpr FieldSpan Text(int off, int width) { return {off, width}; }
constexpr FieldSpan Bytes(int off, int n) { return {off, n}; }

#ifdef TAV_FORM_TEST_ROW
// A field only the test build has, on the free row under the frame: a
// stamp in bytes the record leaves reserved.
constexpr int kTestStampOff = 214;
#endif

const FormField kForm[] = {
    // The title row. The number's place is the widest one; below a count
    // of 100,000 it shows in columns 62-67 of it (TitleNumberPlaceOf).
    {.row = 2, .col = 61, .width = 7, .format = F::kRecordNumber, .run = Run::kHeadToStatus,
     .fg = &CS::brightWhite, .bg = &CS::titleBg},
    {.row = 2, .col = 72, .width = 7, .format = F::kRecordCount, .run = Run::kHeadToStatus,
     .fg = &CS::brightWhite, .bg = &CS::titleBg},
    // Rows 4-11.
    {.row = 4, .col = 3, .width = 36, .format = F::kText, .at = Text(R::kNameOff, R::kNameWidth),
     .run = Run::kHeadToStatus, .edit = E::kText},
    {.row = 4, .col = 49, .width = 16, .label = {39, "  PassWd:", 'W'}, .format = F::kPassword,
     .at = Text(R::kPasswordOff, R::kPasswordWidth), .run = Run::kHeadToStatus},
    {.row = 4, .col = 70, .width = 9, .format = F::kStatus, .at = Bytes(R::kStatusOff, 2),
     .run = Run::kHeadToStatus},
    {.row = 5, .col = 3, .width = 36, .format = F::kText, .at = Text(R::kCityOff, R::kCityWidth),
     .run = Run::kRow5, .edit = E::kText},
    {.row = 5, .col = 49, .width = 12, .label = {39, "  LPWChg:"}, .format = F::kStampDate,
     .at = Bytes(R::kLPWChgOff, 4), .run = Run::kRow5, .onDateFormat = true, .fg = &CS::white},
    {.row = 5, .col = 71, .width = 8, .label = {64, "Nulls: ", 'N'}, .format = F::kByteLeft,
     .at = Bytes(R::kNullsOff, 1), .run = Run::kRow5},
    {.row = 6, .col = 10, .width = 29, .label = {3, "Alias: "}, .format = F::kText,
     .at = Text(R::kAliasOff, R::kAliasWidth), .run = Run::kRows6To9, .edit = E::kText},
    {.row = 6, .col = 49, .width = 12, .label = {39, "  Access: ", 'A'}, .format = F::kClassName,
     .at = Bytes(R::kPrivOff, 2), .run = Run::kRows6To9},
    {.row = 6, .col = 71, .width = 8, .label = {61, "    Lang: ", 'L'}, .format = F::kLanguage,
     .at = Bytes(R::kLangOff, 1), .run = Run::kRows6To9},
    {.row = 7, .col = 10, .width = 29, .label = {3, "Phone: "}, .format = F::kText,
     .at = Text(R::kPhoneOff, R::kPhoneWidth), .run = Run::kRows6To9, .edit = E::kText},
    {.row = 7, .col = 49, .width = 12, .label = {39, " HelpLvl: ", 'H'}, .format = F::kHelpLevel,
     .at = Bytes(R::kHelpLvlOff, 1), .run = Run::kRows6To9},
    {.row = 7, .col = 71, .width = 8, .label = {61, " VidMode: ", 'V'}, .format = F::kVideoMode,
     .at = Bytes(R::kVidModeOff, 1), .run = Run::kRows6To9},
    {.row = 8, .col = 10, .width = 29, .label = {3, "Data:  "}, .format = F::kText,
     .at = Text(R::kDataPhoneOff, R::kDataPhoneWidth), .run = Run::kRows6To9, .edit = E::kText},
    {.row = 8, .col = 49, .width = 12, .label = {39, " FilARea: ", 'R'}, .format = F::kText,
     .at = Text(R::kFilAreaOff, R::kFilAreaWidth), .run = Run::kRows6To9},
    {.row = 8, .col = 71, .width = 8, .label = {61, " FilComp: ", 'C'}, .format = F::kArchiver,
     .at = Bytes(R::kFilCompOff, 1), .run = Run::kRows6To9},
    {.row = 9, .col = 10, .width = 8, .label = {3, "DOB:   "}, .format = F::kBirthDate,
     .at = Bytes(R::kDobDayOff, 2), .run = Run::kRows6To9, .onDateFormat = true,
     .edit = E::kBirthDate},
    {.row = 9, .col = 24, .width = 8, .label = {18, " Sex: "}, .format = F::kSex,
     .at = Bytes(R::kSexOff, 1), .run = Run::kRows6To9, .edit = E::kSex},
    {.row = 9, .col = 49, .width = 12, .label = {40, "MsgARea: ", 'R'}, .format = F::kText,
     .at = Text(R::kMsgAreaOff, R::kMsgAreaWidth), .run = Run::kRows6To9},
    {.row = 9, .col = 71, .width = 8, .label = {61, " FilTran: ", 'T'}, .format = F::kProtocol,
     .at = Bytes(R::kFilTranOff, 1), .run = Run::kRows9To11},
    {.row = 10, .col = 10, .width = 8, .label = {3, "FCall: "}, .format = F::kStampDate,
     .at = Bytes(R::kFCallOff, 4), .run = Run::kRows9To11, .onDateFormat = true,
     .edit = E::kStampDate},
    {.row = 10, .col = 24, .width = 8, .label = {18, "  at: "}, .format = F::kDatedTime,
     .at = Bytes(R::kFCallOff, 4), .run = Run::kRows9To11, .edit = E::kStampTime},
    {.row = 10, .col = 49, .width = 30, .label = {40, "EXpire:  ", 'X'}, .format = F::kExpiry,
     .at = Bytes(R::kExpireClassOff, 11), .run = Run::kRows9To11, .onDateFormat = true},
    {.row = 11, .col = 10, .width = 8, .label = {3, "LCall: "}, .format = F::kStampDate,
     .at = Bytes(R::kLCallOff, 4), .run = Run::kRows9To11, .onDateFormat = true,
     .edit = E::kStampDate, .inputBg = &CS::red},
    {.row = 11, .col = 24, .width = 8, .label = {18, "  at: "}, .format = F::kStampTime,
     .at = Bytes(R::kLCallOff, 4), .run = Run::kRows9To11, .edit = E::kStampTime,
     .inputBg = &CS::red},
    {.row = 11, .col = 47, .width = 32, .label = {40, "Keys:  ", 'K'}, .format = F::kKeys,
     .at = Bytes(R::kKeysOff, 4), .run = Run::kRows9To11},
    // The statistics, rows 13-16 (a "kb" belongs to the value before it).
    {.row = 13, .col = 12, .width = 8, .label = {3, "FilTday: "}, .format = F::kLong,
     .at = Bytes(R::kDnFilesTodayOff, 4), .run = Run::kStatsHead, .edit = E::kLong},
    {.row = 13, .col = 21, .width = 8, .label = {20, " "}, .format = F::kLong,
     .at = Bytes(R::kDnKbTodayOff, 4), .run = Run::kStatsHead, .edit = E::kLong},
    {.row = 13, .col = 41, .width = 6, .label = {29, "kb  MtxCrd: "}, .format = F::kHundredths,
     .at = Bytes(R::kMtxCrdOff, 2), .run = Run::kStatsMid, .edit = E::kHundredths},
    {.row = 13, .col = 58, .width = 5, .label = {47, "  CallTot: "}, .format = F::kWord,
     .at = Bytes(R::kCallTotOff, 2), .run = Run::kStatsMid, .edit = E::kWord},
    {.row = 13, .col = 71, .width = 8, .label = {63, "  MsgR: "}, .format = F::kLong,
     .at = Bytes(R::kMsgROff, 4), .run = Run::kStatsMid, .edit = E::kLong},
    {.row = 14, .col = 12, .width = 8, .label = {3, "FilDnLd: "}, .format = F::kLong,
     .at = Bytes(R::kDnFilesOff, 4), .run = Run::kStatsMid, .edit = E::kLong},
    {.row = 14, .col = 21, .width = 8, .label = {20, " "}, .format = F::kLong,
     .at = Bytes(R::kDnKbOff, 4), .run = Run::kStatsMid, .edit = E::kLong},
    {.row = 14, .col = 41, .width = 6, .label = {29, "kb  MtxDbt: "}, .format = F::kHundredths,
     .at = Bytes(R::kMtxDbtOff, 2), .run = Run::kStatsMid, .edit = E::kHundredths},
    {.row = 14, .col = 58, .width = 5, .label = {47, "  CallTdy: "}, .format = F::kWord,
     .at = Bytes(R::kCallTdyOff, 2), .run = Run::kStatsMid, .edit = E::kWord},
    {.row = 14, .col = 71, .width = 8, .label = {63, "  MsgW: "}, .format = F::kLong,
     .at = Bytes(R::kMsgWOff, 4), .run = Run::kStatsMid, .edit = E::kLong},
    {.row = 15, .col = 12, .width = 8, .label = {3, "FilUpLd: "}, .format = F::kLong,
     .at = Bytes(R::kUpFilesOff, 4), .run = Run::kStatsMid, .edit = E::kLong},
    {.row = 15, .col = 21, .width = 8, .label = {20, " "}, .format = F::kLong,
     .at = Bytes(R::kUpKbOff, 4), .run = Run::kStatsMid, .edit = E::kLong},
    {.row = 15, .col = 39, .width = 8, .label = {29, "kb  PCrd: "}, .format = F::kLong,
     .at = Bytes(R::kPCrdOff, 4), .run = Run::kStatsMid, .edit = E::kLong},
    {.row = 15, .col = 58, .width = 5, .label = {47, "  TimeTdy: "}, .format = F::kWord,
     .at = Bytes(R::kTimeTdyOff, 2), .run = Run::kStatsTail, .edit = E::kWord},
    {.row = 15, .col = 71, .width = 8, .label = {63, "  ScrW: "}, .format = F::kByte,
     .at = Bytes(R::kScrWOff, 1), .run = Run::kStatsTail, .edit = E::kByte, .cell = {15, 76}},
    {.row = 16, .col = 21, .width = 8, .label = {3, "LastFileScanDate: "}, .format = F::kStampDate,
     .at = Bytes(R::kLastFileScanDateOff, 4), .run = Run::kStatsTail, .onDateFormat = true,
     .edit = E::kScanDate, .inputBg = &CS::red},
    {.row = 16, .col = 39, .width = 8, .label = {29, "    PDbt: "}, .format = F::kLong,
     .at = Bytes(R::kPDbtOff, 4), .run = Run::kStatsTail, .edit = E::kLong},
    {.row = 16, .col = 58, .width = 5, .label = {47, "  TimeCrd: "}, .format = F::kWord,
     .at = Bytes(R::kTimeCrdOff, 2), .run = Run::kBottom, .edit = E::kWord},
    {.row = 16, .col = 71, .width = 8, .label = {63, "  ScrL: "}, .format = F::kByte,
     .at = Bytes(R::kScrLOff, 1), .run = Run::kBottom, .edit = E::kByte, .cell = {16, 76}},
    // The description; its editor's cell is the "Description:" of the frame.
    {.row = 18, .col = 3, .width = 55, .lines = 3, .format = F::kDescription,
     .at = Bytes(R::kExtOffsetOff, 4), .run = Run::kBottom, .edit = E::kDescription,
     .cell = {17, 25}, .fg = &CS::lightMagenta},
    // The flags of the pane.
    {.row = 18, .col = 68, .width = 1, .label = {61, "BadLg: "}, .format = F::kFlag,
     .at = Bytes(R::kBits2Off, 2), .bit = 0x01, .run = Run::kFlags},
    {.row = 18, .col = 78, .width = 1, .label = {71, "Listd:"}, .format = F::kFlag,
     .at = Bytes(R::kBitsOff, 1), .bit = 0x10, .setMeansNo = true, .run = Run::kFlags},
    {.row = 19, .col = 68, .width = 1, .label = {61, "ChatA: "}, .format = F::kFlag,
     .at = Bytes(R::kBitsOff, 1), .bit = 0x02, .setMeansNo = true, .run = Run::kFlags},
    {.row = 19, .col = 78, .width = 1, .label = {71, "CorEd:"}, .format = F::kFlag,
     .at = Bytes(R::kBits2Off, 2), .bit = 0x08, .setMeansNo = true, .run = Run::kFlags},
    {.row = 20, .col = 68, .width = 1, .label = {61, "CLScr: "}, .format = F::kFlag,
     .at = Bytes(R::kBits2Off, 2), .bit = 0x80, .run = Run::kFlags},
    {.row = 20, .col = 78, .width = 1, .label = {72, "More:"}, .format = F::kFlag,
     .at = Bytes(R::kBits2Off, 2), .bit = 0x10, .run = Run::kFlags},
    {.row = 21, .col = 68, .width = 1, .label = {61, "FScRd:"}, .format = F::kFlag,
     .at = Bytes(R::kBitsOff, 1), .bit = 0x04, .run = Run::kFlags},
    {.row = 21, .col = 78, .width = 1, .label = {72, "Nerd:"}, .format = F::kFlag,
     .at = Bytes(R::kBitsOff, 1), .bit = 0x08, .run = Run::kFlags},
    {.row = 22, .col = 68, .width = 1, .label = {61, "HotKy:"}, .format = F::kFlag,
     .at = Bytes(R::kBitsOff, 1), .bit = 0x01, .run = Run::kFlags},
    {.row = 22, .col = 78, .width = 1, .label = {72, "Tabs:"}, .format = F::kFlag,
     .at = Bytes(R::kBitsOff, 1), .bit = 0x20, .run = Run::kFlags},
    {.row = 23, .col = 68, .width = 1, .label = {61, "IBMch:"}, .format = F::kFlag,
     .at = Bytes(R::kBits2Off, 2), .bit = 0x02, .run = Run::kFlags},
    {.row = 23, .col = 78, .width = 1, .label = {71, "UsdCr:"}, .format = F::kFlag,
     .at = Bytes(R::kBits2Off, 2), .bit = 0x40, .run = Run::kFlags},
#ifdef TAV_FORM_TEST_ROW
    {.row = 25, .col = 9, .width = 8, .label = {3, "Test: ", 'T'}, .format = F::kStampDate,
     .at = Bytes(kTestStampOff, 4), .run = Run::kFlags, .onDateFormat = true,
     .edit = E::kStampDate},
#endif
};

// The number in a field's one, two or four bytes.
uint32_t Number(const UserRecord& rec, FieldSpan at) {
  switch (at.width) {
    case 1: return rec.U8(at.offset);
    case 2: return rec.U16(at.offset);
    default: return rec.U32(at.offset);
  }
}

// The record count after "of": up to five digits right-aligned in columns
// 72-76; six or seven digits run on into the blanks to the right (up to
// column 78), so "of" keeps the blank after it. Wider counts show as
// asterisks. Always seven columns, so a shorter count clears a longer one.
std::string CountText(int64_t count) {
  const std::string digits = std::to_string(count);
  if (digits.size() <= 5) return RightAlign(digits, 5) + "  ";
  if (digits.size() <= 7) return PadRight(digits, 7);
  return std::string(7, '*');
}

}  // namespace

std::span<const FormField> RecordForm() { return kForm; }

const FormField& FormFieldOf(FieldFormat format) {
  for (const FormField& f : kForm)
    if (f.format == format) return f;
  std::abort();
}

const FormField& FormFieldAt(int offset, unsigned bit) {
  for (const FormField& f : kForm)
    if (f.at.offset == offset && f.bit == bit) return f;
  std::abort();
}

std::string ValueText(const App& app, const FormField& f) {
  const UserRecord& rec = app.store.rec;
  const int fmt = app.cfg.dateFormat;
  auto n = [&] { return Number(rec, f.at); };
  switch (f.format) {
    case F::kRecordNumber:
      // Below a count of 100,000 up to five digits fill columns 63-67 (a
      // sixth would take the blank before them); from there the title
      // makes room for seven in 61-67. Wider numbers show as asterisks.
      return RightNumber(int64_t(app.store.currentRecord) + 1, TitleNumberPlaceOf(app).width);
    case F::kRecordCount:
      return CountText(int64_t(app.store.highestRecord) + 1);
    case F::kText:
      return TextForDisplay(rec.Raw(f.at.offset, f.at.width)).substr(0, size_t(f.width));
    case F::kPassword:
      return PasswordText(rec, app.cfg.showPassword, app.tables.sysopLevel);
    case F::kStatus:
      return StatusMarker(int16_t(n()));
    case F::kStampDate:
      return StampToText(n(), fmt).substr(0, 8);
    case F::kDatedTime:
      if (!StampHasDate(n())) return std::string(8, ' ');
      [[fallthrough]];
    case F::kStampTime:
      return StampToText(n(), fmt).substr(8, 8);
    case F::kLong:
      return RightNumber(int32_t(n()), f.width);
    case F::kWord:
    case F::kByte:
      return RightNumber(n(), f.width);
    case F::kHundredths:
      return Hundredths(uint16_t(n()));
    case F::kByteLeft:
      return std::to_string(n());
    case F::kClassName:
      return FitWidth(ClassName(app.tables, uint16_t(n())), 9);
    case F::kLanguage: {
      const uint32_t lang = n();
      return FitWidth(lang <= 7 ? app.tables.languageNames[lang] : "", 8);
    }
    case F::kHelpLevel:
      return HelpLevelName(uint8_t(n()));
    case F::kVideoMode:
      return VideoModeText(rec);
    case F::kArchiver:
      return FitWidth(app.tables.archiverNames[n() & 0xFF], 8);
    case F::kProtocol:
      return FitWidth(app.tables.protocolNames[n() & 0xFF], 8);
    case F::kBirthDate:
      return DobToText(rec, fmt);
    case F::kSex:
      return SexText(uint8_t(n()));
    case F::kExpiry:
      // Exactly 29 columns and a blank: padded, so no prompt text is left
      // behind when the demote class has no name, and cut, so a minute
      // count too long for its 7 columns never runs over the frame.
      return FitWidth(ExpirySummary(rec, fmt,
                                    [&app](uint16_t lvl) { return ClassName(app.tables, lvl); }),
                      29) +
             " ";
    case F::kKeys:
      return KeysToText(n());
    case F::kFlag:
      return ((n() & f.bit) != 0) != f.setMeansNo ? "Y" : "N";
    case F::kDescription:
      return "";
  }
  return "";
}

}  // namespace tav
