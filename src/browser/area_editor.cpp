#include "browser/area_editor.h"

#include <string>

#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/edit_field.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "userfile/conversions.h"
#include "userfile/user_record.h"

namespace tav {
namespace {

// The value starts at 12 because the border takes column 3, the 7-character label 4 to 10 and a
// blank 11. Its 64 cells end at 75, and a blank and the border close the 75-wide box at 77.
constexpr int kFileRow = 14, kMsgRow = 15, kValueCol = 12, kWidth = 64;
constexpr char kFill = char(0xB0);  // "░"

// The stored bytes of an area name, zero bytes as blank cells.
std::string Shown(const std::string& raw) {
  std::string s = raw;
  for (char& ch : s)
    if (ch == '\0') ch = ' ';
  return s;
}

class AreaEditorLoop {
 public:
  explicit AreaEditorLoop(App& app) : app_(app), c_(app.colors), rec_(app.store.rec) {}

  void Run() {
    const std::string fileBefore = rec_.FilArea(), msgBefore = rec_.MsgArea();
    DrawBox();
    for (;;) {
      const std::string k = WaitForKey(app_);
      const int scan = key::ScanOf(k);
      if (scan == key::kUp || scan == key::kDown) {
        PaintLabel(false);
        row_ = row_ == kFileRow ? kMsgRow : kFileRow;
        PaintLabel(true);
        continue;
      }
      if (k.size() != 1) continue;
      const char ch = UpperChar(k[0]);
      if (ch == key::kEsc) break;
      if (ch == 'F' || ch == 'M' || ch == '\r') {
        PaintLabel(false);
        if (ch == 'F') row_ = kFileRow;
        if (ch == 'M') row_ = kMsgRow;
        PaintLabel(true);
        EditCurrent();
        PaintLabel(true);
        ShowValue(row_);
      }
    }
    PaintRecordScreen(app_, Region::kUnderBoxes);
    app_.con.SetColors(c_.textFg, c_.screenBg);
    app_.con.PrintAt(
        17, 4, "────────────────────┤Description:├─────────────────────┬────────────────────"_cp);
    PaintRecordValues(app_, Region::kAll);
    if (rec_.FilArea() != fileBefore || rec_.MsgArea() != msgBefore)
      app_.store.recordModified = true;
  }

 private:
  std::string Raw(int row) const { return row == kFileRow ? rec_.FilArea() : rec_.MsgArea(); }

  void DrawBox() {
    Console& con = app_.con;
    BoxTop(app_, 13, 3, 75);
    con.SetColors(c_.boxFg, c_.boxBg);
    con.PrintAt(kFileRow, 3, "│"_cp);
    PaintLabel(true);
    con.SetColors(c_.boxFg, c_.boxBg);
    con.Print(" " + Shown(rec_.FilArea()) + " " + "│"_cp);
    con.PrintAt(kMsgRow, 3, "│"_cp);
    PaintOrdinaryLabel(kMsgRow);
    con.SetColors(c_.boxFg, c_.boxBg);
    con.Print(" " + Shown(rec_.MsgArea()) + " " + "│"_cp);
    BoxBottom(app_, 16, 3, 75);
    BoxShadow(app_, 13, 3, 75, 4);
  }

  // Splits the label so that its letter key stands out: " F" in light blue, then "ile: " in the
  // box colour, 7 cells like the highlighted form.
  void PaintOrdinaryLabel(int row) {
    Console& con = app_.con;
    con.SetColors(c_.lightBlue, c_.boxBg);
    con.PrintAt(row, 4, row == kFileRow ? " F" : " M");
    con.SetColors(c_.boxFg, c_.boxBg);
    con.Print(row == kFileRow ? "ile: " : "sgA: ");
  }

  void PaintLabel(bool highlighted) {
    if (!highlighted) {
      PaintOrdinaryLabel(row_);
      return;
    }
    SetEditingColors(app_);
    app_.con.PrintAt(row_, 4, row_ == kFileRow ? " File: " : " MsgA: ");
  }

  void ShowValue(int row) {
    app_.con.SetColors(c_.boxFg, c_.boxBg);
    app_.con.PrintAt(row, kValueCol, Shown(Raw(row)));
  }

  // Retypes the current name. The stored bytes are replaced only by a text
  // that differs from the one offered, so an edit left with Esc or with the
  // same text keeps the field exactly as it was.
  void EditCurrent() {
    const std::string raw = Raw(row_);
    std::string text = raw;
    app_.con.SetColors(c_.brightWhite, c_.barBg);
    int width = kWidth;
    std::string exitKey;
    EditField(app_, text, row_, kValueCol, 'U', width, kFill, exitKey);
    if (exitKey == "\x1b") return;
    // The offered text in its stored (NUL-padded) form.
    if (text == StoreText(raw.substr(0, raw.find('\0')), kWidth)) return;
    if (row_ == kFileRow)
      rec_.SetFilArea(text);
    else
      rec_.SetMsgArea(text);
  }

  App& app_;
  const ColorScheme& c_;
  UserRecord& rec_;
  int row_ = kFileRow;
};

}  // namespace

void AreaEditor(App& app) { AreaEditorLoop(app).Run(); }

}  // namespace tav
