#include "screen/frames.h"

#include <array>
#include <string>

#include "platform/cp437.h"
#include "screen/colors.h"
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

RegionParts PartsOf(int region) {
  RegionParts p;
  auto rows = [&p](int from, int to) {
    for (int r = from; r <= to; ++r) p.labelRows[r] = true;
  };
  switch (region) {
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

void PaintFrame(App& app) {
  Console& con = app.con;
  auto line = [&](int row, std::string_view left, std::string_view fill, int n,
                  std::string_view right) {
    std::string s(left);
    for (int i = 0; i < n; ++i) s += fill;
    s += right;
    con.PrintAt(row, 1, s);
  };
  const std::string v = "│"_cp, dash = "─"_cp;
  line(1, "┌"_cp, dash, 78, "┐"_cp);
  line(3, "├"_cp, dash, 78, "┤"_cp);
  line(12, "├"_cp, dash, 78, "┤"_cp);
  // Rows with the borders only: the inside is blanked in the screen colours.
  auto bordered = [&](int row) { line(row, v, " ", 78, v); };
  auto split = [&](int row) {  // borders at 1, 59 and 80
    line(row, v, " ", 57, v + std::string(20, ' ') + v);
  };
  bordered(2);
  for (int r = 4; r <= 11; ++r) bordered(r);
  for (int r = 13; r <= 16; ++r) bordered(r);
  {
    std::string s = "├"_cp;
    for (int i = 0; i < 22; ++i) s += dash;
    s += "┤Description:├"_cp;
    for (int i = 0; i < 21; ++i) s += dash;
    s += "┬"_cp;
    for (int i = 0; i < 20; ++i) s += dash;
    s += "┤"_cp;
    con.PrintAt(17, 1, s);
  }
  for (int r = 18; r <= 20; ++r) split(r);
  line(21, "├"_cp, dash, 57, "┤"_cp + std::string(20, ' ') + v);
  for (int r = 22; r <= 23; ++r) split(r);
  // Row 24 is printed without a line break, so the screen never scrolls.
  {
    std::string s = "└"_cp;
    for (int i = 0; i < 57; ++i) s += dash;
    s += "┴"_cp;
    for (int i = 0; i < 20; ++i) s += dash;
    s += "┘"_cp;
    con.PrintAt(24, 1, s);
  }
}

void PaintTitleRow(App& app) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.textFg, c.screenBg);
  con.PrintAt(2, 1, "│ "_cp);
  con.SetBg(IsColor2(app) ? c.barBg : c.screenBg);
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
  int hotFg, textFg, bg;
  if (IsMono(app)) {
    hotFg = c.brightWhite, textFg = c.textFg, bg = c.screenBg;
  } else if (IsColor2(app)) {
    hotFg = 4, textFg = 0, bg = 7;
  } else {
    hotFg = 11, textFg = 14, bg = c.screenBg;
  }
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

void PaintRecordScreen(App& app, int region) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.textFg, c.screenBg);
  const RegionParts parts = PartsOf(region);
  if (parts.frame) PaintFrame(app);
  if (parts.title) PaintTitleRow(app);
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

void BoxTop(App& app, int row, int col, int width) {
  std::string s = "┌"_cp;
  for (int i = 0; i < width - 2; ++i) s += "─"_cp;
  s += "┐"_cp;
  app.con.SetColors(app.colors.boxFg, app.colors.boxBg);
  app.con.PrintAt(row, col, s);
}

void BoxBottom(App& app, int row, int col, int width) {
  std::string s = "└"_cp;
  for (int i = 0; i < width - 2; ++i) s += "─"_cp;
  s += "┘"_cp;
  app.con.SetColors(app.colors.boxFg, app.colors.boxBg);
  app.con.PrintAt(row, col, s);
}

void BoxShadow(App& app, int row, int col, int width, int height, int bottomShadowBg) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  const int right = col + width;
  if (!IsMono(app)) {  // Mono leaves the corner cell as it was
    con.SetColors(c.grey, c.screenBg);
    con.PrintAt(row, right, "▄"_cp);
  }
  con.SetColors(c.grey, c.screenBg);
  for (int r = row + 1; r < row + height; ++r) con.PrintAt(r, right, "█"_cp);
  con.SetColors(c.grey, bottomShadowBg < 0 ? c.screenBg : bottomShadowBg);
  con.PrintAt(row + height, col + 1, std::string(width, char(0xDF)));
}

void ShadowBox(App& app, int row, int col, int width, int height, int bottomShadowBg) {
  BoxTop(app, row, col, width);
  const std::string inner = "│"_cp + std::string(width - 2, ' ') + "│"_cp;
  for (int r = row + 1; r < row + height - 1; ++r) {
    app.con.SetColors(app.colors.boxFg, app.colors.boxBg);
    app.con.PrintAt(r, col, inner);
  }
  BoxBottom(app, row + height - 1, col, width);
  BoxShadow(app, row, col, width, height, bottomShadowBg);
}

void PaintItem(App& app, int row, int col, std::string_view hot, std::string_view rest, int bg,
               int restFg) {
  const ColorScheme& c = app.colors;
  int hotFg = c.lightCyan, fg = restFg;
  if (bg == c.red) hotFg = fg = IsMono(app) ? 0 : c.brightWhite;
  app.con.SetColors(hotFg, bg);
  app.con.PrintAt(row, col, hot);
  app.con.SetFg(fg);
  app.con.Print(rest);
}

void PaintHotText(App& app, int row, int col, std::string_view text, int hotIndex, int fg,
                  int hotFg) {
  Console& con = app.con;
  con.GotoXY(row, col);
  if (hotIndex < 0 || hotIndex >= int(text.size())) {
    con.SetFg(fg);
    con.Print(text);
    return;
  }
  con.SetFg(fg);
  con.Print(text.substr(0, hotIndex));
  con.SetFg(hotFg);
  con.Print(text.substr(hotIndex, 1));
  con.SetFg(fg);
  con.Print(text.substr(hotIndex + 1));
}

}  // namespace tav
