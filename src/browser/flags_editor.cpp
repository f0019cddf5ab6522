#include "browser/flags_editor.h"

#include <string>

#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/input.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

constexpr int kTopRow = 18, kBottomRow = 23, kLeftCol = 60, kRightCol = 70;
constexpr uint8_t kRipBit = 0x80;

// One cell of the pane: its label, which text and position hold its bit, and
// whether the label means the opposite of the bit.
struct FlagCell {
  const char* label;  // 6 characters
  bool inBits2;       // bits2Text (low byte of Bits2), else bitsText (Bits)
  int bit;            // 0..7
  bool inverted;
};

const FlagCell& CellAt(int row, int col) {
  static const FlagCell kLeft[6] = {
      {"BadLg:", true, 0, false},  {"ChatA:", false, 1, true},  {"CLScr:", true, 7, false},
      {"FScRd:", false, 2, false}, {"HotKy:", false, 0, false}, {"IBMch:", true, 1, false},
  };
  static const FlagCell kRight[6] = {
      {"Listd:", false, 4, true},  {"CorEd:", true, 3, true},   {" More:", true, 4, false},
      {" Nerd:", false, 3, false}, {" Tabs:", false, 5, false}, {"UsdCr:", true, 6, false},
  };
  const int i = row - kTopRow;
  return col == kLeftCol ? kLeft[i] : kRight[i];
}

bool ValidCell(int row, int col) {
  return row >= kTopRow && row <= kBottomRow && (col == kLeftCol || col == kRightCol);
}

char& BitChar(App& app, const FlagCell& cell) {
  std::string& text = cell.inBits2 ? app.store.bits2Text : app.store.bitsText;
  return text[size_t(cell.bit)];
}

bool ShownYes(App& app, const FlagCell& cell) {
  const std::string& text = cell.inBits2 ? app.store.bits2Text : app.store.bitsText;
  const unsigned bits = cell.inBits2 ? app.store.rec.Bits2() : app.store.rec.Bits();
  // A text not built yet falls back to the record's bits.
  const bool set = text.size() == 8 ? text[size_t(cell.bit)] != 'N' : ((bits >> cell.bit) & 1) != 0;
  return set != cell.inverted;
}

bool IsHotKeysCell(int row, int col) { return row == 22 && col == kLeftCol; }

void PaintCell(App& app, int row, int col, bool cursor) {
  const ColorScheme& c = app.colors;
  if (cursor)
    ShowFlagCell(app, row, col, c.lightCyan, c.barBg);
  else
    ShowFlagCell(app, row, col, c.paneFg, c.screenBg);
}

}  // namespace

void ShowFlagCell(App& app, int row, int col, int labelFg, int bg) {
  if (!ValidCell(row, col)) return;
  const ColorScheme& c = app.colors;
  Console& con = app.con;
  const FlagCell& cell = CellAt(row, col);
  const bool cursor = bg == c.barBg;
  int valueFg = c.brightWhite, valueBg = bg;
  if (IsMono(app)) {
    // Mono: the cursor cell is black on white throughout.
    if (cursor) {
      labelFg = 0;
      bg = 7;
      valueFg = 0;
      valueBg = 7;
    } else {
      valueFg = 15;
      valueBg = 0;
    }
  } else if (IsColor2(app) && !cursor) {
    valueFg = c.yellow;
    valueBg = 0;
  }
  con.SetColors(labelFg, bg);
  con.PrintAt(row, col, std::string(" ") + cell.label + " ");
  con.SetColors(valueFg, valueBg);
  con.Print(ShownYes(app, cell) ? "Y" : "N");
  con.SetColors(labelFg, bg);
  con.Print(" ");
}

void FlagsEditor(App& app) {
  UserStore& s = app.store;
  // The texts always follow the record's own bits, whatever set them last.
  s.bitsText = FlagsToText(s.rec.Bits(), "Y", "N");
  s.bits2Text = FlagsToText(s.rec.Bits2() & 0xFF, "Y", "N");
  const std::string bitsBefore = s.bitsText, bits2Before = s.bits2Text;

  int row = kTopRow, col = kLeftCol;
  PaintCell(app, row, col, true);
  for (;;) {
    const std::string k = GetKey(app);
    if (k.empty()) continue;
    const int scan = key::ScanOf(k);
    if (scan == key::kUp || scan == key::kDown || scan == key::kLeft || scan == key::kRight) {
      PaintCell(app, row, col, false);
      if (scan == key::kUp) row = row == kTopRow ? kBottomRow : row - 1;
      if (scan == key::kDown) row = row == kBottomRow ? kTopRow : row + 1;
      if (scan == key::kLeft || scan == key::kRight) col = col == kLeftCol ? kRightCol : kLeftCol;
      PaintCell(app, row, col, true);
      continue;
    }
    if (k.size() != 1) continue;
    const char ch = k[0];
    if (ch == 27 || ch == 10) break;
    if (ch == '\r' || ch == ' ') {
      char& bit = BitChar(app, CellAt(row, col));
      if (IsHotKeysCell(row, col) && (s.rec.Bits() & kRipBit))
        bit = 'Y';  // a Rip user always has hot keys
      else
        bit = bit == 'N' ? 'Y' : 'N';
      PaintCell(app, row, col, true);
    }
  }
  PaintCell(app, row, col, false);

  if (s.bitsText != bitsBefore || s.bits2Text != bits2Before) {
    s.recordModified = true;
    s.rec.SetBits(uint8_t(TextToFlags(s.bitsText, "N")));
    s.rec.SetBits2(uint16_t((s.rec.Bits2() & 0xFF00) | TextToFlags(s.bits2Text, "N")));
  }
}

}  // namespace tav
