#include "help/help.h"

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "screen/boxes.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "startup/startup_state.h"

namespace tav {

namespace {

// The page has room for rows 4-25 below the header; lines past row 25 are
// dropped, because the screen never scrolls. A terminal of 24 rows shows it
// to row 24, one line fewer: the one screen that writes row 25.
constexpr int kFirstRow = 4;
constexpr int kLastRow = 25;
constexpr int kWidth = 80;

// The lines the page can show, each cut to the row: no more of the file is
// read (the rest of a long line is read past, not kept), so a help file of
// any size or line length costs the same.
std::vector<std::string> ReadShownLines(const std::string& path) {
  fs::TextReader reader(path);
  std::vector<std::string> lines;
  std::string line;
  while (int(lines.size()) < kLastRow - kFirstRow + 1 && reader.NextLine(line, kWidth))
    lines.push_back(line);
  return lines;
}

void PaintHeader(Ui& ui) {
  const ColorScheme& c = ui.colors;
  Console& con = ui.con;
  // 78 dashes and two corners make the full 80 columns.
  const std::string line = Repeat("─"_cp, 78);
  con.SetColors(c.helpFg, c.screenBg);
  con.PrintAt(1, 1, "┌"_cp + line + "┐"_cp);
  con.PrintAt(2, 1, "│  "_cp);
  con.SetFg(c.textFg);
  con.Print("TAV Corvina User eDitor " + std::string(StartupState::kVersion) + " ∙ "_cp);
  con.SetFg(c.brightWhite);
  con.Print("HELP SCREEN");
  con.SetFg(c.textFg);
  con.Print(" ∙  Press Escape to Exit Help  "_cp);
  con.SetFg(c.helpFg);
  con.Print("│"_cp);
  con.PrintAt(3, 1, "└"_cp + line + "┘"_cp);
}

}  // namespace

bool ShowHelp(Ui& ui, const std::string& path) {
  if (!fs::FileExists(path)) {
    ShowMessage(ui, path + " file not found!", 1, 2);
    return false;
  }
  const std::vector<std::string> lines = ReadShownLines(path);

  ui.con.SetBg(0);
  ui.con.ClearScreen();
  ui.con.SetBg(ui.colors.screenBg);
  PaintHeader(ui);
  ui.con.SetColors(ui.colors.helpFg, ui.colors.screenBg);
  int row = kFirstRow;
  for (size_t i = 0; i < lines.size() && row <= kLastRow; ++i, ++row) {
    std::string text = lines[i];
    text.resize(kWidth, ' ');
    ui.con.PrintAt(row, 1, text);
  }

  for (;;) {
    std::string k = GetKey(ui);
    if (key::IsEsc(k)) break;
  }

  ui.con.SetBg(0);
  ui.con.ClearScreen();
  return true;
}

}  // namespace tav
