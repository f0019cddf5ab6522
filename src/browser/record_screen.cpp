#include "browser/record_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "browser/legend.h"
#include "browser/record_form.h"
#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "startup/startup_state.h"

namespace tav {

namespace {

constexpr int kTitleRow = 2;  // painted whole by PaintTitleRow

// The colour of a label: the statistics between the two splits (rows 12
// and 17) and the pane beside the description have their own.
int LabelFg(const ColorScheme& c, int row) {
  if (row > 12 && row < 17) return c.statsFg;
  if (row > 17 && row < 24) return c.paneFg;
  return c.textFg;
}

bool IsValueCell(int row, int col) {
  for (const FormField& f : RecordForm())
    if (f.Covers(row, col)) return true;
  return false;
}

// A row of the form below the title: its cells are values, labels, the
// frame or blanks.
bool IsFormRow(int row) {
  if (row == kTitleRow) return false;
  for (const FormField& f : RecordForm())
    if (row >= f.row && row < f.row + f.lines) return true;
  return false;
}

// The frame's lines inside the border: the one under the description and
// the split beside the pane.
bool IsFrame(int row, int col) {
  if (row == 21) return col <= 59;
  return row >= 18 && col == 59;
}

bool IsGap(int row, int col) { return !IsValueCell(row, col) && !IsFrame(row, col); }

// Blanks the static cells of a label row that hold neither a label nor a
// value, so a box that covered them leaves nothing behind. Labels are painted
// over these blanks afterwards.
void BlankGaps(App& app, int row) {
  if (!IsFormRow(row)) return;
  app.con.SetColors(app.colors.textFg, app.colors.screenBg);
  for (int col = 2; col <= 79; ++col)
    if (IsGap(row, col)) app.con.PrintAt(row, col, " ");
}

int HotIndex(const FieldLabel& l) {
  return l.hot ? int(std::string_view(l.text).find(l.hot)) : -1;
}

// What one region code repaints.
struct RegionParts {
  bool frame = false;   // the whole frame with blank interior (region 0 only)
  bool title = false;   // row 2
  bool legend = false;  // rows 22-23 legend
  std::array<bool, 26> labelRows{};  // label rows (fields, statistics, pane)
};

RegionParts PartsOf(Region region) {
  RegionParts p;
  auto rows = [&p](int from, int to) {
    for (int r = from; r <= to; ++r) p.labelRows[r] = true;
  };
  switch (int(region)) {
    case 1:
      p.legend = true;
      rows(22, 23);
      break;
    case 2:
      p.title = true;
      rows(4, 5);
      break;
    case 3:
    case 5:
    case 6:
      rows(6, 11);
      break;
    case 4:
      rows(6, 9);
      break;
    case 7:
    case 11:
      rows(13, 16);
      break;
    case 8:
      rows(6, 11);
      rows(13, 16);
      rows(18, 20);
      break;
    case 9:
      rows(6, 11);
      rows(13, 23);
      p.legend = true;
      break;
    case 10:
      rows(6, 11);
      rows(13, 15);
      break;
    case 12:
      rows(9, 11);
      rows(13, 16);
      break;
    default:  // 0 and every code not listed
      p.frame = p.title = p.legend = true;
      rows(1, 25);
      break;
  }
  return p;
}

void PaintLabels(App& app, const RegionParts& parts) {
  for (const FormField& f : RecordForm()) {
    if (!f.label.text || !parts.labelRows[size_t(f.row)]) continue;
    app.con.SetBg(app.colors.screenBg);
    PaintHotText(app, f.row, f.label.col, f.label.text, HotIndex(f.label),
                 LabelFg(app.colors, f.row), app.colors.lightCyan);
  }
}

std::string Dashes(int n) { return Repeat("─"_cp, n); }

void PaintFrame(App& app) {
  Console& con = app.con;
  const std::string v = "│"_cp;
  const std::string split = v + std::string(57, ' ') + v + std::string(20, ' ') + v;
  con.PrintAt(1, 1, "┌"_cp + Dashes(78) + "┐"_cp);
  con.PrintAt(3, 1, "├"_cp + Dashes(78) + "┤"_cp);
  con.PrintAt(12, 1, "├"_cp + Dashes(78) + "┤"_cp);
  // Rows with the borders only: the inside is blanked in the screen colours.
  for (int r : {2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16})
    con.PrintAt(r, 1, v + std::string(78, ' ') + v);
  con.PrintAt(17, 1, "├"_cp + Dashes(22) + "┤Description:├"_cp + Dashes(21) + "┬"_cp + Dashes(20) +
                         "┤"_cp);
  for (int r : {18, 19, 20, 22, 23}) con.PrintAt(r, 1, split);
  con.PrintAt(21, 1, "├"_cp + Dashes(57) + "┤"_cp + std::string(20, ' ') + v);
  // Row 24 is printed without a line break, so the screen never scrolls.
  con.PrintAt(24, 1, "└"_cp + Dashes(57) + "┴"_cp + Dashes(20) + "┘"_cp);
}

bool WideTitle(const App& app) {
  return int64_t(app.store.highestRecord) + 1 >= kWideTitleCount;
}

// From column 51 up to the number: eleven columns, or ten when the number
// takes seven.
std::string TitleRecordLabel(const App& app) {
  return WideTitle(app) ? " ∙ Record "_cp : "  ∙  Record"_cp;
}

void PaintTitleRow(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.textFg, c.screenBg);
  con.PrintAt(2, 1, "│ "_cp);
  con.SetBg(c.titleBg);
  std::string h = "  TAV"_cp + "²  "_cp + std::string(StartupState::kVersion) + " " +
                  std::string(kTitleNotice);
  h.resize(26 - 3 + 1, ' ');  // columns 3-26
  h += "  ∙  Corvina User Editor"_cp;  // columns 27-50
  h += TitleRecordLabel(app);          // columns 51-61 or 51-60
  h.resize(68 - 3 + 1, ' ');           // the number's columns, up to 68
  h += "of";                           // columns 69-70
  h += std::string(8, ' ');            // columns 71-78
  con.Print(h);
  con.SetBg(c.screenBg);
  con.Print(" "_cp + "│"_cp);
}

}  // namespace

TitleNumberPlace TitleNumberPlaceOf(const App& app) {
  return WideTitle(app) ? TitleNumberPlace{61, 7} : TitleNumberPlace{62, 6};
}

void PaintTitleRecordLabel(App& app) {
  app.con.SetColors(app.colors.textFg, app.colors.titleBg);
  app.con.PrintAt(kTitleRow, 51, TitleRecordLabel(app));
}

void PaintRecordScreen(App& app, Region region) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.textFg, c.screenBg);
  const RegionParts parts = PartsOf(region);
  if (parts.frame) PaintFrame(app);
  if (parts.title) PaintTitleRow(app);
  if (!parts.frame)
    for (int row = 1; row <= Console::kRows; ++row)
      if (parts.labelRows[size_t(row)]) BlankGaps(app, row);
  PaintLabels(app, parts);
  if (parts.legend) PaintLegend(app);
  con.SetColors(c.textFg, c.screenBg);
}

void RepaintStaticCells(App& app, const BoxArea& area) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.textFg, c.screenBg);
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 2; col <= 79; ++col)
      if (IsFormRow(row) && area.Covers(row, col) && IsGap(row, col)) con.PrintAt(row, col, " ");
  for (const FormField& f : RecordForm()) {
    if (!f.label.text) continue;
    const std::string_view text = f.label.text;
    for (size_t i = 0; i < text.size(); ++i) {
      const int col = f.label.col + int(i);
      if (!area.Covers(f.row, col)) continue;
      con.SetColors(int(i) == HotIndex(f.label) ? c.lightCyan : LabelFg(c, f.row), c.screenBg);
      con.PrintAt(f.row, col, text.substr(i, 1));
    }
  }
}

void PaintDescriptionLines(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  const FormField& d = FormFieldOf(FieldFormat::kDescription);
  for (int i = 0; i < d.lines; ++i) {
    std::string line = app.store.descLines[size_t(i)];
    line.resize(size_t(d.width), ' ');
    con.SetColors(c.lightMagenta, c.screenBg);
    con.PrintAt(d.row + i, d.col - 1, " ");
    con.SetBg(DescBg(app));
    con.Print(line);
    con.SetBg(c.screenBg);
    con.Print(" ");
  }
}

// Over the description's lines.
void ShowRestoreModeBanner(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  const FormField& d = FormFieldOf(FieldFormat::kDescription);
  SetEditingColors(app);
  const std::string line = Repeat("─"_cp, d.width - 2);
  con.PrintAt(d.row, d.col, "┌"_cp + line + "┐"_cp);
  con.PrintAt(d.row + 1, d.col, "│       RESTORE USER MODE!  Space toggles tags.       │"_cp);
  con.PrintAt(d.row + 2, d.col, "└"_cp + line + "┘"_cp);
  GreyLegendForRestoreMode(app);
  con.SetColors(c.textFg, c.screenBg);
}

void App::RepaintUnderPrompt() { RepaintUnderBoxes(*this); }

void App::RepaintUnderMessage() {
  con.SetColors(colors.textFg, colors.screenBg);
  con.PrintAt(17, 23, "─┤Description:├─"_cp);
  PaintDescriptionLines(*this);
  con.SetColors(colors.textFg, colors.screenBg);
  con.PrintAt(21, 3, Repeat("─"_cp, 56));
}

}  // namespace tav
