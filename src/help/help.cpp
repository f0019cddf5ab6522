#include "help/help.h"

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "screen/boxes.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "screen/record_values.h"

namespace tav {

namespace {

// The page has room for rows 4-25 below the header; lines past row 25 are
// dropped, because the screen never scrolls.
constexpr int kFirstRow = 4;
constexpr int kLastRow = 25;

void PaintHeader(App& app) {
  const ColorScheme& c = app.colors;
  Console& con = app.con;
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

void ShowHelp(App& app) {
  app.browser.legendGreyed = false;
  const std::string& path = app.startup.helpPath;
  if (!fs::FileExists(path)) {
    ShowMessage(app, path + " file not found!", 1, 2);
    return;
  }
  std::vector<std::string> lines = fs::ReadTextLines(path);

  app.con.SetBg(0);
  app.con.ClearScreen();
  app.con.SetBg(app.colors.screenBg);
  PaintHeader(app);
  app.con.SetColors(app.colors.helpFg, app.colors.screenBg);
  int row = kFirstRow;
  for (size_t i = 0; i < lines.size() && row <= kLastRow; ++i, ++row) {
    std::string text = lines[i];
    text.resize(80, ' ');
    app.con.PrintAt(row, 1, text);
  }

  for (;;) {
    std::string k = GetKey(app);
    if (k == kEsc) break;
  }

  app.con.SetBg(0);
  app.con.ClearScreen();
  PaintRecordScreen(app, 0);
  PaintRecordValues(app, 0);
}

}  // namespace tav
