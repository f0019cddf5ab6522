#include <string>
#include <string_view>

#include "browser/record_screen.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/input.h"
#include "screen/number_input.h"
#include "startup/host_files.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

// The stretches of the value sequence. A region paints one contiguous run of
// them, so each region code is just its first and last stretch.
enum Stretch : int {
  kHeadToStatus = 1,  // header numbers, Name, password, status marker
  kRow5,              // City, LPWChg, Nulls
  kRows6To9,          // rows 6-9 up to MsgArea
  kRows9To11,         // FilTran, FCall, expiry, LCall, Keys
  kStatsHead,         // DnFilesToday, DnKbToday
  kStatsMid,          // MtxCrd .. PCrd
  kStatsTail,         // TimeTdy, ScrW, LastFileScanDate, PDbt
  kBottom,            // TimeCrd, ScrL, description lines or restore banner
  kFlags,             // the twelve flag letters
};

struct Span {
  int first, last;
};

Span SpanOf(Region region) {
  switch (int(region)) {
    case 1:
    case 2: return {kHeadToStatus, kRows9To11};
    case 3:
    case 5: return {kRows6To9, kRows9To11};
    case 4: return {kRows6To9, kRows6To9};
    case 6: return {kRows6To9, kFlags};
    case 10: return {kRows6To9, kStatsMid};
    case 11: return {kStatsMid, kStatsTail};
    case 12: return {kRow5, kBottom};
    default: return {kHeadToStatus, kFlags};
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

std::string ClassNameOf(const App& app, uint16_t level) { return ClassName(app.tables, level); }

class ValuePainter {
 public:
  explicit ValuePainter(App& app)
      : app_(app), con_(app.con), rec_(app.store.rec), fg_(ValueFg(app)), bg_(ValueBg(app)) {}

  void Put(int row, int col, std::string_view text) { Put(row, col, text, fg_, bg_); }
  void Put(int row, int col, std::string_view text, int fg, int bg) {
    tav::Put(app_, row, col, text, fg, bg);
  }
  // Blanks from the cursor up to and including column `col`.
  void ClearTo(int col) {
    if (con_.Col() <= col) con_.AdvanceTo(col + 1);
  }
  void Text(int row, int col, const std::string& raw) { Put(row, col, TextForDisplay(raw)); }
  void DatePart(int row, int col, uint32_t stamp) {
    Put(row, col, StampToText(stamp, app_.cfg.dateFormat).substr(0, 8));
  }
  int fmt() const { return app_.cfg.dateFormat; }

  void Header() {
    const ColorScheme& c = app_.colors;
    int bg = c.titleBg;
    // Up to five digits fill columns 63-67; a sixth digit takes the blank
    // before them, and wider numbers show as asterisks.
    Put(2, 62, RightNumber(int64_t(app_.store.currentRecord) + 1, 6), c.brightWhite, bg);
    Put(2, 72, CountText(int64_t(app_.store.highestRecord) + 1), c.brightWhite, bg);
  }

  void Stretch1() {
    Header();
    Text(4, 3, rec_.Name());
    Put(4, 49, PasswordText(rec_, app_.cfg.showPassword, app_.tables.sysopLevel));
    PaintStatusMarker(app_);
  }

  void Stretch2() {
    Text(5, 3, rec_.City());
    Put(5, 49, StampToText(rec_.LPWChg(), fmt()).substr(0, 8), app_.colors.white, bg_);
    ClearTo(60);
    con_.SetColors(fg_, bg_);
    Put(5, 71, std::to_string(rec_.Nulls()));
    ClearTo(78);
  }

  void Stretch3() {
    Text(6, 10, rec_.Alias());
    ClearTo(38);
    Put(6, 49, FitWidth(ClassNameOf(app_, rec_.Priv()), 9));
    ClearTo(60);
    uint8_t lang = rec_.Lang();
    Put(6, 71, FitWidth(lang <= 7 ? app_.tables.languageNames[lang] : "", 8));

    Text(7, 10, rec_.Phone());
    ClearTo(38);
    Put(7, 49, PadRight(HelpLevelName(rec_.HelpLvl()), 12));
    Put(7, 71, VideoModeText(rec_));

    Text(8, 10, rec_.DataPhone());
    ClearTo(38);
    Put(8, 49, TextForDisplay(rec_.FilArea()).substr(0, 12));
    uint8_t comp = rec_.FilComp();
    Put(8, 71, FitWidth(app_.tables.archiverNames[comp], 8));

    Put(9, 10, DobToText(rec_, fmt()));
    Put(9, 24, SexText(rec_.Sex()) + " ");
    Put(9, 49, TextForDisplay(rec_.MsgArea()).substr(0, 12));
  }

  void Stretch4() {
    Put(9, 71, FitWidth(app_.tables.protocolNames[rec_.FilTran()], 8));

    std::string first = StampToText(rec_.FCall(), fmt());
    Put(10, 10, first.substr(0, 8));
    Put(10, 24, StampHasDate(rec_.FCall()) ? first.substr(8, 8) : std::string(8, ' '));
    PaintExpirySummary(app_);

    std::string last = StampToText(rec_.LCall(), fmt());
    Put(11, 10, last.substr(0, 8));
    Put(11, 24, last.substr(8, 8));
    Put(11, 47, RefreshKeysText());
  }

  // The key string of the record, kept for the keys editor and the Alt-key
  // toggles.
  const std::string& RefreshKeysText() {
    app_.browser.keysText = KeysToText(rec_.Keys());
    return app_.browser.keysText;
  }

  void Stretch5() {
    Put(13, 12, RightNumber(rec_.DnFilesToday(), 8));
    Put(13, 21, RightNumber(rec_.DnKbToday(), 8));
  }

  void Stretch6() {
    Put(13, 41, Hundredths(rec_.MtxCrd()));
    Put(13, 58, RightNumber(rec_.CallTot(), 5));
    Put(13, 71, RightNumber(rec_.MsgR(), 8));
    Put(14, 12, RightNumber(rec_.DnFiles(), 8));
    Put(14, 21, RightNumber(rec_.DnKb(), 8));
    Put(14, 41, Hundredths(rec_.MtxDbt()));
    Put(14, 58, RightNumber(rec_.CallTdy(), 5));
    Put(14, 71, RightNumber(rec_.MsgW(), 8));
    Put(15, 12, RightNumber(rec_.UpFiles(), 8));
    Put(15, 21, RightNumber(rec_.UpKb(), 8));
    Put(15, 39, RightNumber(rec_.PCrd(), 8));
  }

  void Stretch7() {
    Put(15, 58, RightNumber(rec_.TimeTdy(), 5));
    Put(15, 71, "     " + RightNumber(rec_.ScrW(), 3));
    DatePart(16, 21, rec_.LastFileScanDate());
    Put(16, 39, RightNumber(rec_.PDbt(), 8));
  }

  void Stretch8() {
    Put(16, 58, RightNumber(rec_.TimeCrd(), 5));
    Put(16, 71, "     " + RightNumber(rec_.ScrL(), 3));
    if (app_.store.restoreMode) {
      ShowRestoreModeBanner(app_);
    } else {
      for (int i = 0; i < 3; ++i)
        Put(18 + i, 3, app_.store.descLines[i], app_.colors.lightMagenta, DescBg(app_));
    }
  }

  void Stretch9() {
    unsigned b = rec_.Bits(), b2 = rec_.Bits2();
    auto yn = [](bool y) { return y ? "Y" : "N"; };
    Put(18, 68, yn(b2 & 0x01));     // BadLg
    Put(18, 78, yn(!(b & 0x10)));   // Listd: the bit hides the user
    Put(19, 68, yn(!(b & 0x02)));   // ChatA: the bit means not available
    Put(19, 78, yn(!(b2 & 0x08)));  // CorEd: the bit turns the editor off
    Put(20, 68, yn(b2 & 0x80));     // CLScr
    Put(20, 78, yn(b2 & 0x10));     // More
    Put(21, 68, yn(b & 0x04));      // FScRd
    Put(21, 78, yn(b & 0x08));      // Nerd
    Put(22, 68, yn(b & 0x01));      // HotKy
    Put(22, 78, yn(b & 0x20));      // Tabs
    Put(23, 68, yn(b2 & 0x02));     // IBMch
    Put(23, 78, yn(b2 & 0x40));     // UsdCr
  }

  void Run(Span s) {
    for (int i = s.first; i <= s.last; ++i) {
      switch (i) {
        case kHeadToStatus: Stretch1(); break;
        case kRow5: Stretch2(); break;
        case kRows6To9: Stretch3(); break;
        case kRows9To11: Stretch4(); break;
        case kStatsHead: Stretch5(); break;
        case kStatsMid: Stretch6(); break;
        case kStatsTail: Stretch7(); break;
        case kBottom: Stretch8(); break;
        case kFlags: Stretch9(); break;
      }
    }
  }

  App& app_;
  Console& con_;
  const UserRecord& rec_;
  int fg_, bg_;
};

}  // namespace

void PaintStatusMarker(App& app) {
  const ColorScheme& c = app.colors;
  const int16_t st = app.store.rec.Status();
  if (st == 4)
    SetEditingColors(app);
  else
    app.con.SetColors(c.lightRed, c.screenBg);
  app.con.PrintAt(4, 70, StatusMarker(st));
}

void PaintRecordValues(App& app, Region region) { ValuePainter(app).Run(SpanOf(region)); }

void PaintExpirySummary(App& app) {
  // Exactly 29 columns: padded, so no prompt text is left behind when the
  // demote class has no name, and cut, so a minute count too long for its 7
  // columns never runs over the frame.
  std::string summary = ExpirySummary(app.store.rec, app.cfg.dateFormat,
                                      [&app](uint16_t lvl) { return ClassNameOf(app, lvl); });
  Put(app, 10, 49, FitWidth(summary, 29) + " ", ValueFg(app), ValueBg(app));
}

void RepaintUnderBoxes(App& app) {
  PaintRecordScreen(app, Region::kUnderBoxes);
  PaintRecordValues(app, Region::kUnderBoxes);
}

void RepaintDateFields(App& app) {
  ValuePainter p(app);
  const UserRecord& rec = app.store.rec;
  int sbg = app.colors.screenBg;
  p.Put(11, 50, p.RefreshKeysText().substr(3, 12));
  PaintExpirySummary(app);
  p.Put(9, 49, TextForDisplay(rec.MsgArea()).substr(0, 12));
  p.Put(9, 61, " ", app.colors.textFg, sbg);
  p.Put(8, 49, TextForDisplay(rec.FilArea()).substr(0, 12));
  p.Put(8, 61, " ", app.colors.textFg, sbg);
  p.Put(7, 49, HelpLevelName(rec.HelpLvl()));
  p.ClearTo(60);
  p.Put(7, 61, " ", app.colors.textFg, sbg);
  p.Put(6, 49, FitWidth(ClassNameOf(app, rec.Priv()), 9) + "   ");
  p.Put(6, 61, " ", app.colors.textFg, sbg);
  p.Put(9, 10, DobToText(rec, app.cfg.dateFormat));
  p.DatePart(10, 10, rec.FCall());
  p.DatePart(11, 10, rec.LCall());
  p.DatePart(16, 21, rec.LastFileScanDate());
  // The password-change date is a date as well; without it the old format
  // would linger at (5, 49) after a format change.
  p.Put(5, 49, StampToText(rec.LPWChg(), app.cfg.dateFormat).substr(0, 8), app.colors.white,
        p.bg_);
  p.ClearTo(60);
}

void ToggleKeyByAltKey(App& app, int scan) {
  const int pos = AltKeyPosition(scan);
  if (pos == 0) return;
  constexpr char kKeyOff = char(0xF9);  // "∙"
  std::string& keys = app.browser.keysText;
  if (keys.size() != 32) keys = KeysToText(app.store.rec.Keys());
  keys[pos - 1] = keys[pos - 1] == kKeyOff ? KeyLabel(pos) : kKeyOff;
  SetValueColors(app);
  app.con.PrintAt(11, 47, keys);
  app.store.rec.SetKeys(TextToKeys(keys));
  app.store.recordModified = true;
}

bool EditByte(App& app, uint8_t& value, int row, int col) {
  app.con.SetColors(app.colors.brightWhite, app.colors.barBg);
  uint16_t v = value;
  EditWord(app, v, row, col, 'N', 3);
  bool stored = false;
  if (v <= 255) {
    value = uint8_t(v);
    app.store.recordModified = true;
    stored = true;
  }
  std::string shown = std::to_string(value);
  shown.resize(3, ' ');
  SetValueColors(app);
  app.con.PrintAt(row, col, shown);
  return stored;
}

}  // namespace tav
