#include "browser/flags_editor.h"

#include <string>

#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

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

// The character of bitsText / bits2Text that holds the cell's bit.
char& BitChar(App& app, const FlagCell& cell) {
  std::string& text = cell.inBits2 ? app.store.bits2Text : app.store.bitsText;
  return text[size_t(cell.bit)];
}

bool IsHotKeysCell(int row, int col) { return row == 22 && col == kLeftCol; }

// One pane cell: a blank, the label, a blank, the value ("Y"/"N", inverted
// where the bit means the opposite) and a blank. Off the cursor the value
// takes the record screen's value colours; the cursor cell lies on the bar,
// black on white throughout in Mono.
void PaintCell(App& app, int row, int col, bool cursor) {
  const ColorScheme& c = app.colors;
  Console& con = app.con;
  const FlagCell& cell = CellAt(row, col);
  int labelFg = c.paneFg, bg = c.screenBg, valueFg = ValueFg(app), valueBg = ValueBg(app);
  if (cursor) {
    labelFg = c.barHotFg;
    valueFg = c.barFg;
    bg = valueBg = c.barBg;
  }
  const bool yes = (BitChar(app, cell) != 'N') != cell.inverted;
  con.SetColors(labelFg, bg);
  con.PrintAt(row, col, std::string(" ") + cell.label + " ");
  con.SetColors(valueFg, valueBg);
  con.Print(yes ? "Y" : "N");
  con.SetColors(labelFg, bg);
  con.Print(" ");
}

}  // namespace

void FlagsEditor(App& app) {
  UserStore& s = app.store;
  // The texts always follow the record's own bits, whatever set them last.
  RefreshFlagTexts(s);
  const std::string bitsBefore = s.bitsText, bits2Before = s.bits2Text;

  int row = kTopRow, col = kLeftCol;
  PaintCell(app, row, col, true);
  for (;;) {
    const std::string k = WaitForKey(app);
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
    if (ch == key::kEsc || ch == 10) break;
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
