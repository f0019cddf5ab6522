#include "browser/purge_settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/class_window.h"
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
#include "browser/record_screen.h"
#include "maintenance/purge.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/le.h"
#include "startup/config.h"

namespace tav {
namespace {

// The one place this screen looks at the scheme: Color2 shows the record
// screen's value areas on black, so the settings values and the shadow cells
// over those areas are black there and `otherwise` in the other schemes.
int BlackInColor2(const App& app, int otherwise) { return app.colors.darkValueAreas ? 0 : otherwise; }

constexpr int kLeft = 40, kRight = 74;  // the box's frame columns
constexpr int kShadowCol = kRight + 1;
constexpr int kFirstRow = 7;  // screen row of the first visible class
constexpr int kPage = ClassWindow::kPage;  // class rows at most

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

}  // namespace

// One pass over the user file in large blocks; `stop` is asked between
// blocks (a key pressed), and a scan it stops, or one of a file that cannot
// be read, leaves `complete` false.
std::vector<CountEntry> ReadCountTable(const std::string& userPath, const LocalTime& today,
                                       const std::function<bool()>& stop, bool& complete) {
  complete = false;
  std::vector<CountEntry> table;
  try {
    std::optional<fs::File> f = fs::OpenExisting(userPath, fs::Mode::kRead);
    if (!f) return {};
    const int64_t length = f->Length();
    uint8_t first[UserRecord::kSize];
    if (length < UserRecord::kSize) return {};
    f->ReadExact(0, first, sizeof first);
    const int64_t stride = int64_t(first[UserRecord::kRecLen20Off]) * 20;
    if (stride < UserRecord::kSize) return {};
    const int64_t records = length / stride;
    table.reserve(size_t(records));
    const int64_t perChunk = fs::RecordsPerChunk(stride);
    std::vector<uint8_t> block;
    for (int64_t at = 0; at < records; at += perChunk) {
      if (stop && stop()) return {};
      const int64_t count = std::min(perChunk, records - at);
      block.resize(size_t(count * stride));
      f->ReadExact(at * stride, block.data(), block.size());
      for (int64_t k = 0; k < count; ++k) {
        const uint8_t* r = &block[size_t(k * stride)];
        const int64_t days = maint::DaysSince(le::U32(r + UserRecord::kLCallOff), today);
        table.push_back({int16_t(le::U16(r + UserRecord::kStatusOff)),
                         le::U16(r + UserRecord::kPrivOff), le::U16(r + UserRecord::kCallTotOff),
                         int32_t(std::clamp<int64_t>(days, INT32_MIN, INT32_MAX))});
      }
    }
  } catch (const std::exception&) {
    return {};  // the count is only shown for a file read whole
  }
  complete = true;
  return table;
}

// The purge's own decision over the table.
int64_t CountPurged(const std::vector<CountEntry>& table,
                    const std::vector<maint::PurgeClass>& classes) {
  int64_t n = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const CountEntry& e = table[i];
    const int64_t days = e.days == INT32_MAX ? maint::kUnknownDays : e.days;
    n += maint::PurgesOnDays(e.status, e.priv, e.calls, days, int64_t(i), classes);
  }
  return n;
}

namespace {

class PurgeSettingsScreen {
 public:
  explicit PurgeSettingsScreen(App& app) : app_(app), c_(app.colors), list_(app.tables) {}

  void Run() {
    Open();
    for (;;) {
      const std::string k = list_.count > 0 ? RowEditor() : WaitForKey(app_);
      if (key::IsEsc(k)) break;
      if (list_.count > 0) {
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

  int ScreenRow(int i) const { return kFirstRow + i - list_.top; }

  void Open() {
    // The Global pull-down's joints give way to this box's.
    for (int col : {48, 67}) Put(app_, 4, col, "─"_cp, c_.boxFg, c_.boxBg);
    for (int col : {kLeft, kRight}) Put(app_, 4, col, "┬"_cp, c_.boxFg, c_.boxBg);

    Put(app_, 5, kLeft, "│ "_cp, c_.boxFg, c_.boxBg);
    SetEditingColors(app_);
    app_.con.Print(" Access      Prg  #Days  <Call ");
    Put(app_, 5, kRight - 1, " │"_cp, c_.boxFg, c_.boxBg);
    Put(app_, 6, kLeft, "├"_cp + Repeat("─"_cp, 33) + "┤"_cp, c_.boxFg, c_.boxBg);
    for (int r = 0; r < list_.rows; ++r) {
      Put(app_, kFirstRow + r, kLeft, "│ "_cp, c_.boxFg, c_.boxBg);
      Put(app_, kFirstRow + r, kRight - 2, "  │"_cp, c_.boxFg, c_.boxBg);
    }
    const int bottom = kFirstRow + list_.rows;
    Put(app_, bottom, kLeft, "└"_cp + Repeat("─"_cp, 33) + "┘"_cp, c_.boxFg, c_.boxBg);
    for (int r = 5; r <= bottom; ++r) Put(app_, r, kShadowCol, "█"_cp, c_.grey, c_.screenBg);
    DrawBottomShadow(bottom + 1);
    if (list_.count > 0) DrawRows();
    if (list_.count > 0) {
      countRow_ = bottom + 2;
      table_ = ReadCountTable(app_.store.base + ".BBS", app_.clock.Now(),
                              [this] { return app_.kb.KeyPending(); }, counted_);
      DrawCount();
    }
  }

  // One line below the box: how many users the settings as they stand
  // would purge.
  void DrawCount() {
    if (!counted_) return;
    const int64_t n = CountPurged(table_, maint::PurgeClassesOf(app_.cfg, app_.tables.classTable.size()));
    std::string text = " " + std::to_string(n) + " user(s) would be purged ";
    // Blanks after a shorter number cover a longer one drawn before.
    text.resize(std::max(text.size(), countWidth_), ' ');
    countWidth_ = text.size();
    Put(app_, countRow_, kLeft, text, c_.yellow, c_.boxBg);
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
    for (int i = list_.top; i < list_.top + list_.rows; ++i) DrawRow(i);
    if (list_.count > kPage) {
      Put(app_, kFirstRow, kRight, std::string(1, char(24)), c_.lightCyan, c_.boxBg);
      Put(app_, kFirstRow + list_.rows - 1, kRight, std::string(1, char(25)), c_.lightCyan, c_.boxBg);
    }
  }

  // Columns 42-71: the name part in the row's colours (the hot letter stands
  // out on ordinary rows), then the three values.
  void DrawRow(int i) {
    const int row = ScreenRow(i);
    auto rowColors = [&] {
      if (i == list_.sel)
        SetEditingColors(app_);
      else
        app_.con.SetColors(c_.lightBlue, c_.boxBg);
    };
    rowColors();
    const std::string name = NamePart(list_.classes[size_t(i)]);
    if (i == list_.sel)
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
    const std::array<int32_t, 3> before = Values(list_.sel);
    DrawValue(list_.sel, col_, true);
    for (;;) {
      const std::string k = WaitForKey(app_);
      if (k == kEnter || k == " ") {
        if (col_ == kPrg) {
          Flag(list_.sel) = Flag(list_.sel) == 0 ? 1 : 0;
          DrawValue(list_.sel, col_, true);
        } else if (k == kEnter) {
          EditNumber();
        }
        DrawCount();
        continue;
      }
      const int scan = key::ScanOf(k);
      if (scan == key::kRight || scan == key::kLeft) {
        DrawValue(list_.sel, col_, false);
        col_ = (col_ + (scan == key::kRight ? 1 : 2)) % 3;
        DrawValue(list_.sel, col_, true);
        continue;
      }
      DrawValue(list_.sel, col_, false);
      if (Values(list_.sel) != before) app_.cfg.configModified = true;
      return k;
    }
  }

  // The threshold under the highlight in the field editor. Only a changed
  // text is stored, so Esc, or Enter on an untouched field, leaves the value
  // as it is (also one too large to show).
  void EditNumber() {
    const std::string old = NumberText(list_.sel, col_);
    std::string text = old;
    int width = kNumberWidth;
    std::string exitKey;
    SetEditingColors(app_);
    const std::string result =
        EditField(app_, text, ScreenRow(list_.sel), kValueCol[col_], 'N', width, char(0xB0), exitKey);
    if (result != old) SetNumber(list_.sel, col_, NumberOf(result));
    DrawValue(list_.sel, col_, true);
  }

  // ---- the list ----

  
  void ListKey(const std::string& k) { list_.Move(k); }


  // ---- closing ----

  // Puts back what the box covered. Rows 2-4 keep the menu bar and row 5 its
  // shadow, so only the values from row 6 down are painted, and the record
  // screen's frame lines under the box are drawn again.
  void Close() {
    for (int col : {kLeft, kRight}) Put(app_, 4, col, "─"_cp, c_.boxFg, c_.boxBg);
    // The count's line under a box of twelve rows lies on row 21: the frame
    // line under the description and the labels beside it.
    const bool onRow21 = counted_ && countRow_ == 21;
    PaintRecordScreen(app_, onRow21 ? Region::kRows6ToBottom : Region::kRows6To20);
    const std::string dash = "─"_cp;
    if (onRow21) Put(app_, 21, kLeft, Repeat(dash, 59 - kLeft) + "┤"_cp, c_.textFg, c_.screenBg);
    Put(app_, 12, kLeft, Repeat(dash, kShadowCol - kLeft + 1), c_.textFg, c_.screenBg);
    Put(app_, 17, kLeft, Repeat(dash, 19) + "┬"_cp + Repeat(dash, 16), c_.textFg, c_.screenBg);
    for (int r = 18; r <= 20; ++r) Put(app_, r, 59, "│"_cp, c_.textFg, c_.screenBg);
    PaintRecordValues(app_, Region::kRows6Down);
    DrawMenuBarShadow(app_);
    if (app_.cfg.configModified && PromptBox(app_, PromptCode::kSaveConfig) == "Y") SaveSettings(app_);
  }

  App& app_;
  const ColorScheme& c_;
  ClassWindow list_;
  int col_ = kPrg;
  std::vector<CountEntry> table_;
  bool counted_ = false;
  int countRow_ = 0;
  size_t countWidth_ = 0;
};

}  // namespace

CommandResult PurgeSettings(App& app) {
  PurgeSettingsScreen(app).Run();
  return CommandResult::Ran();
}

}  // namespace tav
