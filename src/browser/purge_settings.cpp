#include "browser/purge_settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "browser/config_dialogs.h"
#include "browser/menu.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/edit_field.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "screen/record_values.h"
#include "startup/config.h"

namespace tav {
namespace {

// The one place this screen looks at the scheme: Color2 shows the record
// screen's value areas on black, so the settings values and the shadow cells
// over those areas are black there and `otherwise` in the other schemes.
int BlackInColor2(const App& app, int otherwise) { return IsColor2(app) ? 0 : otherwise; }

constexpr int kLeft = 40, kRight = 74;  // the box's frame columns
constexpr int kShadowCol = kRight + 1;
constexpr int kFirstRow = 7;  // screen row of the first visible class
constexpr int kPage = 12;     // class rows at most
constexpr int kSlots = 49;    // class slots in the settings record

// The three settings columns of a class row, in the order Right walks them.
enum Column : int { kPrg = 0, kDays = 1, kCalls = 2 };
constexpr int kValueCol[3] = {55, 60, 67};
constexpr int kNumberWidth = 5;
// What a 5-column number can show: larger thresholds show as the largest
// value that fits (and are used as stored).
constexpr int32_t kShownMax = 99999, kShownMin = -9999;

// Segments of the bottom shadow in Color2, by the screen row it falls on:
// cell counts from column 41, alternately over the screen background and
// over black (a leading 0 starts on black). The runs follow the record
// screen's black value areas beneath.
struct ShadowRuns {
  int fromRow, toRow;
  std::array<int, 6> runs;  // screenBg, black, screenBg, ... ; 0 ends
};
constexpr ShadowRuns kColor2Shadow[] = {
    {8, 9, {8, 12, 10, 5, 0, 0}},   {10, 10, {35, 0, 0, 0, 0, 0}}, {11, 11, {0, 35, 0, 0, 0, 0}},
    {12, 12, {35, 0, 0, 0, 0, 0}},  {13, 16, {0, 6, 11, 5, 8, 5}}, {17, 17, {0, 35, 0, 0, 0, 0}},
    {18, 20, {0, 17, 10, 1, 7, 0}},
};

struct ClassCopy {
  std::string name;  // 9 columns, blank-padded
  char hot = ' ';    // upper case
};

// The 12 columns of a class's name part: a blank, then the hot letter and
// the rest of the name when the name begins with it, else the hot letter, a
// blank and the whole name.
std::string NamePart(const ClassCopy& c) {
  if (c.name[0] == c.hot) return std::string(" ") + c.name + "  ";
  return std::string(" ") + c.hot + " " + c.name;
}

// The numeric value of an edited number: digits, after an optional minus a
// stored negative threshold may have brought in.
int32_t NumberOf(const std::string& text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  return int32_t(negative ? -v : v);
}

class PurgeSettingsScreen {
 public:
  explicit PurgeSettingsScreen(App& app) : app_(app), c_(app.colors) {
    const auto& table = app.tables.classTable;
    const size_t n = std::min(table.size(), size_t(kSlots));
    for (size_t i = 0; i < n; ++i)
      classes_.push_back({FitWidth(table[i].name, 9), UpperChar(char(table[i].hotKey))});
    count_ = int(classes_.size());
    rows_ = std::min(count_, kPage);
  }

  void Run() {
    Open();
    for (;;) {
      const std::string k = count_ > 0 ? RowEditor() : WaitForKey(app_);
      if (k == kEsc) break;
      if (count_ > 0) {
        ListKey(k);
        DrawRows();
      }
    }
    Close();
  }

 private:
  // ---- the settings of a class slot ----

  uint8_t& Flag(int i) { return app_.cfg.bytes[size_t(ConfigSettings::kPurgeFlag + i)]; }
  int32_t Value(int i, int col) {
    switch (col) {
      case kPrg:
        return Flag(i);
      case kDays:
        return PurgeDays(app_.cfg, i);
      default:
        return PurgeCalls(app_.cfg, i);
    }
  }
  void SetNumber(int i, int col, int32_t v) {
    if (col == kDays)
      SetPurgeDays(app_.cfg, i, v);
    else
      SetPurgeCalls(app_.cfg, i, v);
  }
  std::array<int32_t, 3> Values(int i) {
    return {Value(i, kPrg), Value(i, kDays), Value(i, kCalls)};
  }

  // The number as the screen shows and the editor starts it.
  std::string NumberText(int i, int col) {
    return std::to_string(std::clamp(Value(i, col), kShownMin, kShownMax));
  }
  // Any flag above 0 purges, so every one of them shows as "YES".
  std::string ValueText(int i, int col) {
    if (col == kPrg) return Flag(i) > 0 ? "YES" : "NO ";
    return RightAlign(NumberText(i, col), kNumberWidth);
  }

  // ---- painting ----

  int ScreenRow(int i) const { return kFirstRow + i - top_; }

  void Open() {
    // The Global pull-down's joints give way to this box's.
    for (int col : {48, 67}) Put(app_, 4, col, "─"_cp, c_.boxFg, c_.boxBg);
    for (int col : {kLeft, kRight}) Put(app_, 4, col, "┬"_cp, c_.boxFg, c_.boxBg);

    Put(app_, 5, kLeft, "│ "_cp, c_.boxFg, c_.boxBg);
    SetEditingColors(app_);
    app_.con.Print(" Access      Prg  #Days  <Call ");
    Put(app_, 5, kRight - 1, " │"_cp, c_.boxFg, c_.boxBg);
    Put(app_, 6, kLeft, "├"_cp + Repeat("─"_cp, 33) + "┤"_cp, c_.boxFg, c_.boxBg);
    for (int r = 0; r < rows_; ++r) {
      Put(app_, kFirstRow + r, kLeft, "│ "_cp, c_.boxFg, c_.boxBg);
      Put(app_, kFirstRow + r, kRight - 2, "  │"_cp, c_.boxFg, c_.boxBg);
    }
    const int bottom = kFirstRow + rows_;
    Put(app_, bottom, kLeft, "└"_cp + Repeat("─"_cp, 33) + "┘"_cp, c_.boxFg, c_.boxBg);
    for (int r = 5; r <= bottom; ++r) Put(app_, r, kShadowCol, "█"_cp, c_.grey, c_.screenBg);
    DrawBottomShadow(bottom + 1);
    if (count_ > 0) DrawRows();
  }

  void DrawBottomShadow(int row) {
    Console& con = app_.con;
    con.GotoXY(row, kLeft + 1);
    con.SetColors(c_.grey, c_.screenBg);
    const std::string half = "▀"_cp;
    const ShadowRuns* runs = nullptr;
    for (const ShadowRuns& s : kColor2Shadow)
      if (row >= s.fromRow && row <= s.toRow) runs = &s;
    if (!runs) {
      con.Print(Repeat(half, kRight - kLeft + 1));
      return;
    }
    bool black = false;
    for (int n : runs->runs) {
      con.SetBg(black ? BlackInColor2(app_, c_.screenBg) : c_.screenBg);
      con.Print(Repeat(half, n));
      black = !black;
    }
  }

  void DrawRows() {
    for (int i = top_; i < top_ + rows_; ++i) DrawRow(i);
    if (count_ > kPage) {
      Put(app_, kFirstRow, kRight, std::string(1, char(24)), c_.lightCyan, c_.boxBg);
      Put(app_, kFirstRow + rows_ - 1, kRight, std::string(1, char(25)), c_.lightCyan, c_.boxBg);
    }
  }

  // Columns 42-71: the name part in the row's colours (the hot letter stands
  // out on ordinary rows), then the three values.
  void DrawRow(int i) {
    const int row = ScreenRow(i);
    auto rowColors = [&] {
      if (i == sel_)
        SetEditingColors(app_);
      else
        app_.con.SetColors(c_.lightBlue, c_.boxBg);
    };
    rowColors();
    const std::string name = NamePart(classes_[size_t(i)]);
    if (i == sel_)
      app_.con.PrintAt(row, 42, name);
    else
      PaintHotText(app_, row, 42, name, 1, c_.lightBlue, c_.lightCyan);
    for (int col : {kPrg, kDays, kCalls}) {
      // The blanks before the values belong to the row.
      rowColors();
      app_.con.PrintAt(row, kValueCol[col] - (col == kPrg ? 1 : 2), col == kPrg ? " " : "  ");
      DrawValue(i, col, false);
    }
  }

  void DrawValue(int i, int col, bool highlighted) {
    if (highlighted)
      SetEditingColors(app_);
    else
      app_.con.SetColors(c_.textFg, BlackInColor2(app_, c_.boxBg));
    app_.con.PrintAt(ScreenRow(i), kValueCol[col], ValueText(i, col));
  }

  // ---- the row editor ----

  // Edits the highlighted row's settings in place; returns the first key it
  // does not handle. The row counts as changed only when a value differs
  // from what it was when the row was entered, so toggling twice is no change.
  std::string RowEditor() {
    const std::array<int32_t, 3> before = Values(sel_);
    DrawValue(sel_, col_, true);
    for (;;) {
      const std::string k = WaitForKey(app_);
      if (k == kEnter || k == " ") {
        if (col_ == kPrg) {
          Flag(sel_) = Flag(sel_) == 0 ? 1 : 0;
          DrawValue(sel_, col_, true);
        } else if (k == kEnter) {
          EditNumber();
        }
        continue;
      }
      const int scan = key::ScanOf(k);
      if (scan == key::kRight || scan == key::kLeft) {
        DrawValue(sel_, col_, false);
        col_ = (col_ + (scan == key::kRight ? 1 : 2)) % 3;
        DrawValue(sel_, col_, true);
        continue;
      }
      DrawValue(sel_, col_, false);
      if (Values(sel_) != before) app_.cfg.configModified = true;
      return k;
    }
  }

  // The threshold under the highlight in the field editor. Only a changed
  // text is stored, so Esc, or Enter on an untouched field, leaves the value
  // as it is (also one too large to show).
  void EditNumber() {
    const std::string old = NumberText(sel_, col_);
    std::string text = old;
    int width = kNumberWidth;
    std::string exitKey;
    SetEditingColors(app_);
    const std::string result =
        EditField(app_, text, ScreenRow(sel_), kValueCol[col_], 'N', width, char(0xB0), exitKey);
    if (result != old) SetNumber(sel_, col_, NumberOf(result));
    DrawValue(sel_, col_, true);
  }

  // ---- the list ----

  void Home() { sel_ = top_ = 0; }
  void End() {
    sel_ = count_ - 1;
    top_ = count_ - rows_;
  }

  void ListKey(const std::string& k) {
    const int last = count_ - 1;
    switch (key::ScanOf(k)) {
      case key::kHome:
        Home();
        return;
      case key::kEnd:
        End();
        return;
      case key::kUp:
        if (sel_ == 0) return End();
        if (--sel_ < top_) top_ = sel_;
        return;
      case key::kDown:
        if (sel_ == last) return Home();
        if (++sel_ > top_ + rows_ - 1) top_ = sel_ - rows_ + 1;
        return;
      case key::kPgUp:
        if (count_ <= kPage) return;
        if (top_ >= kPage) {
          sel_ -= kPage;
          top_ -= kPage;
        } else {
          Home();
        }
        return;
      case key::kPgDn:
        if (count_ <= kPage) return;
        if (top_ + kPage <= last - (kPage - 1)) {
          sel_ += kPage;
          top_ += kPage;
        } else {
          End();
        }
        return;
      default:
        break;
    }
    const char ch = KeyChar(k);
    if (!ch) return;
    for (int i = 0; i < count_; ++i) {
      if (classes_[size_t(i)].hot != ch) continue;
      sel_ = i;
      if (i < top_)
        top_ = i < kPage - 1 ? 0 : i;
      else if (i > top_ + rows_ - 1)
        top_ = i - rows_ + 1;
      return;
    }
  }

  // ---- closing ----

  // Puts back what the box covered. Rows 2-4 keep the menu bar and row 5 its
  // shadow, so only the values from row 6 down are painted, and the record
  // screen's frame lines under the box are drawn again.
  void Close() {
    for (int col : {kLeft, kRight}) Put(app_, 4, col, "─"_cp, c_.boxFg, c_.boxBg);
    PaintRecordScreen(app_, 8);
    const std::string dash = "─"_cp;
    Put(app_, 12, kLeft, Repeat(dash, kShadowCol - kLeft + 1), c_.textFg, c_.screenBg);
    Put(app_, 17, kLeft, Repeat(dash, 19) + "┬"_cp + Repeat(dash, 16), c_.textFg, c_.screenBg);
    for (int r = 18; r <= 20; ++r) Put(app_, r, 59, "│"_cp, c_.textFg, c_.screenBg);
    PaintRecordValues(app_, 6);
    DrawMenuBarShadow(app_);
    if (app_.cfg.configModified && PromptBox(app_, 'C') == "Y") SaveSettings(app_);
  }

  App& app_;
  const ColorScheme& c_;
  std::vector<ClassCopy> classes_;
  int count_ = 0;  // classes shown
  int rows_ = 0;   // visible class rows
  int sel_ = 0;    // highlighted class
  int top_ = 0;    // first visible class
  int col_ = kPrg;
};

}  // namespace

void PurgeSettings(App& app) { PurgeSettingsScreen(app).Run(); }

}  // namespace tav
