#include "browser/keys_editor.h"

#include <string>

#include "browser/record_form.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/input.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

constexpr char kNotHeld = char(0xF9);  // "∙"
constexpr int kDescTextAt = 10;        // the description after "Key Desc: "

// The operator's description of key position 1-32: 20 characters, blank from
// the first zero byte on.
std::string KeyDescription(const App& app, int position) {
  const int off = ConfigSettings::kKeyLabels + (position - 1) * 20;
  std::string s(reinterpret_cast<const char*>(&app.cfg.bytes[size_t(off)]), 20);
  return TextForDisplay(s);
}

// The position a typed character jumps to, 0 when it names no key.
int PositionOfChar(char ch) {
  if (ch >= '1' && ch <= '8') return ch - '0';
  if (ch >= 'A' && ch <= 'X') return ch - 'A' + 9;
  if (ch >= 'a' && ch <= 'x') return ch - 'a' + 9;
  return 0;
}

class KeysEditorLoop {
 public:
  explicit KeysEditorLoop(App& app) : app_(app), c_(app.colors), text_(app.browser.keysText) {}

  void Run() {
    Console& con = app_.con;
    // The key string is always the record's own, whatever painted it last.
    text_ = KeysToText(app_.store.rec.Keys());
    const std::string before = text_;

    con.SetColors(c_.keyDescFg, c_.keyDescBg);
    con.PrintAt(desc_.row, desc_.col, PadRight("Key Desc:", size_t(desc_.width)));
    // Reversed in Mono like every other field being edited (bright white on
    // the bar would be white on white), so the cursor cell stands out on black.
    SetEditingColors(app_);
    con.PrintAt(row_, first_, text_);
    ShowCursor();

    for (;;) {
      const std::string k = WaitForKey(app_);
      const int scan = key::ScanOf(k);
      if (scan == key::kLeft || scan == key::kRight) {
        LeaveCell();
        if (scan == key::kLeft)
          col_ = col_ == first_ ? last_ : col_ - 1;
        else
          col_ = col_ == last_ ? first_ : col_ + 1;
        ShowCursor();
        continue;
      }
      if (k.size() != 1) continue;
      const char ch = k[0];
      if (ch == key::kEsc || ch == 10) break;
      if (ch == '\r' || ch == ' ') {
        Toggle();
        ShowCursor();
        continue;
      }
      if (const int pos = PositionOfChar(ch)) {
        LeaveCell();
        col_ = first_ + pos - 1;
        Toggle();
        ShowCursor();
      }
    }

    PaintExpirySummary(app_);  // the line the description covered
    con.PrintAt(row_, first_, text_);
    con.SetColors(c_.textFg, c_.screenBg);
    con.PrintAt(tickRow_, col_, "─"_cp);
    if (text_ != before) app_.store.recordModified = true;
    app_.store.rec.SetKeys(TextToKeys(text_));
  }

 private:
  int Position() const { return col_ - first_ + 1; }
  size_t Index() const { return size_t(col_ - first_); }

  void Toggle() {
    char& cell = text_[Index()];
    cell = cell == kNotHeld ? KeyLabel(Position()) : kNotHeld;
  }

  void ShowCursor() {
    Console& con = app_.con;
    const bool held = text_[Index()] != kNotHeld;
    con.SetColors(held ? c_.brightWhite : c_.white, c_.keyCursorBg);
    con.PrintAt(row_, col_, std::string(1, KeyLabel(Position())));
    con.SetColors(c_.textFg, c_.screenBg);
    con.PrintAt(tickRow_, col_, "┴"_cp);
    con.SetColors(c_.keyNameFg, c_.keyDescBg);
    con.PrintAt(desc_.row, desc_.col + kDescTextAt, KeyDescription(app_, Position()));
  }

  void LeaveCell() {
    Console& con = app_.con;
    SetEditingColors(app_);
    con.PrintAt(row_, col_, std::string(1, text_[Index()]));
    con.SetColors(c_.textFg, c_.screenBg);
    con.PrintAt(tickRow_, col_, "─"_cp);
  }

  App& app_;
  const ColorScheme& c_;
  std::string& text_;
  // Key "1" .. key "X" along the key string; the frame's line under it
  // marks the cursor, and the description line stands over the expiry.
  const FormField& keys_ = FormFieldOf(FieldFormat::kKeys);
  const FormField& desc_ = FormFieldOf(FieldFormat::kExpiry);
  const int first_ = keys_.col, last_ = keys_.col + keys_.width - 1;
  const int row_ = keys_.row, tickRow_ = keys_.row + 1;
  int col_ = first_;
};

}  // namespace

void KeysEditor(App& app) { KeysEditorLoop(app).Run(); }

}  // namespace tav
