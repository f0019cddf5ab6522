#include "browser/record_screen.h"

#include <array>
#include <initializer_list>
#include <string>

#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "startup/startup_state.h"

namespace tav {

namespace {

struct Label {
  int row, col;
  const char* text;
  char hot;  // 0 = no hot letter; else its first occurrence is drawn in lightCyan
};

// Labels of rows 4-11 (textFg, hot letter lightCyan).
constexpr Label kFieldLabels[] = {
    {4, 39, "  PassWd:", 'W'},   {5, 39, "  LPWChg:", 0},     {5, 64, "Nulls: ", 'N'},
    {6, 3, "Alias: ", 0},        {6, 39, "  Access: ", 'A'},  {6, 61, "    Lang: ", 'L'},
    {7, 3, "Phone: ", 0},        {7, 39, " HelpLvl: ", 'H'},  {7, 61, " VidMode: ", 'V'},
    {8, 3, "Data:  ", 0},        {8, 39, " FilARea: ", 'R'},  {8, 61, " FilComp: ", 'C'},
    {9, 3, "DOB:   ", 0},        {9, 18, " Sex: ", 0},        {9, 40, "MsgARea: ", 'R'},
    {9, 61, " FilTran: ", 'T'},  {10, 3, "FCall: ", 0},       {10, 18, "  at: ", 0},
    {10, 40, "EXpire:  ", 'X'},  {11, 3, "LCall: ", 0},       {11, 18, "  at: ", 0},
    {11, 40, "Keys:  ", 'K'},
};

// Statistics labels of rows 13-16 (statsFg).
constexpr Label kStatsLabels[] = {
    {13, 3, "FilTday: ", 0},          {13, 20, " ", 0}, {13, 29, "kb  MtxCrd: ", 0},
    {13, 47, "  CallTot: ", 0},       {13, 63, "  MsgR: ", 0},
    {14, 3, "FilDnLd: ", 0},          {14, 20, " ", 0}, {14, 29, "kb  MtxDbt: ", 0},
    {14, 47, "  CallTdy: ", 0},       {14, 63, "  MsgW: ", 0},
    {15, 3, "FilUpLd: ", 0},          {15, 20, " ", 0}, {15, 29, "kb  PCrd: ", 0},
    {15, 47, "  TimeTdy: ", 0},       {15, 63, "  ScrW: ", 0},
    {16, 3, "LastFileScanDate: ", 0}, {16, 29, "    PDbt: ", 0},
    {16, 47, "  TimeCrd: ", 0},       {16, 63, "  ScrL: ", 0},
};

// Flag labels of the right-hand pane, rows 18-23 (paneFg).
constexpr Label kPaneLabels[] = {
    {18, 61, "BadLg: ", 0}, {19, 61, "ChatA: ", 0}, {20, 61, "CLScr: ", 0},
    {21, 61, "FScRd:", 0},  {22, 61, "HotKy:", 0},  {23, 61, "IBMch:", 0},
    {18, 71, "Listd:", 0},  {19, 71, "CorEd:", 0},  {20, 72, "More:", 0},
    {21, 72, "Nerd:", 0},   {22, 72, "Tabs:", 0},   {23, 71, "UsdCr:", 0},
};

// Where the record screen's values stand, row by row (first and last column,
// with the blanks the value painter clears). Every other cell inside the
// frame is static: a blank in the screen colours or a label.
struct Span {
  int from, to;
};
struct ValueRow {
  int row;
  std::initializer_list<Span> spans;
};
const ValueRow kValueSpans[] = {
    {4, {{3, 38}, {49, 64}, {70, 78}}},
    {5, {{3, 38}, {49, 60}, {71, 78}}},
    {6, {{10, 38}, {49, 60}, {71, 78}}},
    {7, {{10, 38}, {49, 60}, {71, 78}}},
    {8, {{10, 38}, {49, 60}, {71, 78}}},
    {9, {{10, 17}, {24, 31}, {49, 60}, {71, 78}}},
    {10, {{10, 17}, {24, 31}, {49, 78}}},
    {11, {{10, 17}, {24, 31}, {47, 78}}},
    {13, {{12, 19}, {21, 28}, {41, 46}, {58, 62}, {71, 78}}},
    {14, {{12, 19}, {21, 28}, {41, 46}, {58, 62}, {71, 78}}},
    {15, {{12, 19}, {21, 28}, {39, 46}, {58, 62}, {71, 78}}},
    {16, {{21, 28}, {39, 46}, {58, 62}, {71, 78}}},
    {18, {{3, 57}, {68, 68}, {78, 78}}},
    {19, {{3, 57}, {68, 68}, {78, 78}}},
    {20, {{3, 57}, {68, 68}, {78, 78}}},
    {21, {{68, 68}, {78, 78}}},
    {22, {{68, 68}, {78, 78}}},
    {23, {{68, 68}, {78, 78}}},
};

// Blanks the static cells of a label row that hold neither a label nor a
// value, so a box that covered them leaves nothing behind. Labels are painted
// over these blanks afterwards.
void BlankGaps(App& app, int row) {
  const ValueRow* values = nullptr;
  for (const ValueRow& v : kValueSpans)
    if (v.row == row) values = &v;
  if (!values) return;
  auto isValue = [values](int col) {
    for (const Span& s : values->spans)
      if (col >= s.from && col <= s.to) return true;
    return false;
  };
  auto isFrame = [row](int col) {
    if (row == 21) return col <= 59;  // the "├───┤" line of the left pane
    return row >= 18 && col == 59;
  };
  app.con.SetColors(app.colors.textFg, app.colors.screenBg);
  for (int col = 2; col <= 79; ++col)
    if (!isValue(col) && !isFrame(col)) app.con.PrintAt(row, col, " ");
}

// The command legend: each row from column 3, with the columns of its hot
// letters (F1 is two columns wide).
constexpr const char* kLegend22 = "Access ARea Comp Del Edit EXp Flags Goto Help Jump Keys";
constexpr const char* kLegend23 = "Lang LIst Nulls Perm PWord Search Tran Vid    F1 = Help";
constexpr int kHot22[] = {3, 11, 15, 20, 24, 30, 33, 39, 44, 49, 54};
constexpr int kHot23[] = {3, 9, 13, 19, 25, 30, 37, 42, 49, 50};

template <size_t N>
bool Contains(const int (&cols)[N], int col) {
  for (int c : cols)
    if (c == col) return true;
  return false;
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

void PaintLabels(App& app, const Label* labels, size_t n, const RegionParts& parts, int fg) {
  for (size_t i = 0; i < n; ++i) {
    const Label& l = labels[i];
    if (!parts.labelRows[l.row]) continue;
    std::string_view text(l.text);
    int hot = l.hot ? int(text.find(l.hot)) : -1;
    app.con.SetBg(app.colors.screenBg);
    PaintHotText(app, l.row, l.col, text, hot, fg, app.colors.lightCyan);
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

void PaintTitleRow(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.textFg, c.screenBg);
  con.PrintAt(2, 1, "│ "_cp);
  con.SetBg(c.titleBg);
  std::string h = "  TAV"_cp + "²  "_cp + std::string(StartupState::kVersion) + " " +
                  std::string(kTitleNotice);
  h.resize(26 - 3 + 1, ' ');  // columns 3-26
  h += "  ∙  Corvina User Editor  ∙  Record"_cp;  // columns 27-61
  h += std::string(7, ' ') + "of";                // columns 62-70
  h += std::string(8, ' ');                       // columns 71-78
  con.Print(h);
  con.SetBg(c.screenBg);
  con.Print(" "_cp + "│"_cp);
}

void PaintLegend(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  const int hotFg = c.legendHotFg, textFg = c.legendFg, bg = c.legendBg;
  auto row = [&](int r, std::string_view text, auto& hots) {
    con.GotoXY(r, 3);
    con.SetBg(bg);
    for (size_t i = 0; i < text.size(); ++i) {
      con.SetFg(Contains(hots, int(3 + i)) ? hotFg : textFg);
      con.Print(text.substr(i, 1));
    }
  };
  row(22, kLegend22, kHot22);
  row(23, kLegend23, kHot23);
  con.SetColors(c.textFg, c.screenBg);
}

}  // namespace

void PaintRecordScreen(App& app, Region region) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.textFg, c.screenBg);
  const RegionParts parts = PartsOf(region);
  if (parts.frame) PaintFrame(app);
  if (parts.title) PaintTitleRow(app);
  if (!parts.frame)
    for (int row = 4; row <= 23; ++row)
      if (parts.labelRows[row]) BlankGaps(app, row);
  PaintLabels(app, kFieldLabels, std::size(kFieldLabels), parts, c.textFg);
  PaintLabels(app, kStatsLabels, std::size(kStatsLabels), parts, c.statsFg);
  PaintLabels(app, kPaneLabels, std::size(kPaneLabels), parts, c.paneFg);
  if (parts.legend) PaintLegend(app);
  con.SetColors(c.textFg, c.screenBg);
}

void PaintDescriptionLines(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  for (int i = 0; i < 3; ++i) {
    std::string line = app.store.descLines[i];
    line.resize(55, ' ');
    con.SetColors(c.lightMagenta, c.screenBg);
    con.PrintAt(18 + i, 2, " ");
    con.SetBg(DescBg(app));
    con.Print(line);
    con.SetBg(c.screenBg);
    con.Print(" ");
  }
}

void ShowRestoreModeBanner(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  SetEditingColors(app);
  const std::string line = Repeat("─"_cp, 53);
  con.PrintAt(18, 3, "┌"_cp + line + "┐"_cp);
  con.PrintAt(19, 3, "│       RESTORE USER MODE!  Space toggles tags.       │"_cp);
  con.PrintAt(20, 3, "└"_cp + line + "┘"_cp);
  if (!app.browser.legendGreyed) {
    app.browser.legendGreyed = true;
    con.SetColors(c.greyedFg, c.greyedBg);
    // Goto, Jump, LIst, Search and F1 keep their colours: they still work.
    con.PrintAt(22, 3, "Access ARea Comp Del Edit EXp Flags");
    con.PrintAt(22, 44, "Help");
    con.PrintAt(22, 54, "Keys");
    con.PrintAt(23, 3, "Lang");
    con.PrintAt(23, 13, "Nulls Perm PWord");
    con.PrintAt(23, 37, "Tran Vid");
  }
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
