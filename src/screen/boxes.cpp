#include "screen/boxes.h"

#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "screen/record_values.h"

namespace tav {

namespace {

struct Prompt {
  char code;
  const char* text;
  const char* then;  // default answer or spinner cell with its blanks
  bool question;
  bool repaintAfter;
};

// Text and then-part are together exactly 23 columns.
constexpr Prompt kPrompts[] = {
    {'A', " Append New Record?  ", "Y ", true, true},
    {'C', " Save Configuration? ", "Y ", true, true},
    {'G', " Go to Record#:        ", "", false, false},
    {'L', "   Packing LR Ptrs ", "|   ", false, false},
    {'M', " Move Tagged Users?  ", "Y ", true, true},
    {'P', "   Pack User File? ", "Y   ", true, false},
    {'p', "  Packing User File ", "|  ", false, false},
    {'R', "  Restore User(s)?  ", "Y  ", true, false},
    {'S', "   Searching:          ", "", false, false},
    {'s', "   Sorting USer File   ", "", false, false},
    {'U', " Getting Unique LR Ptr ", "", false, false},
    {'V', " Saving Sorted File... ", "", false, false},
};

const Prompt* FindPrompt(char code) {
  for (const Prompt& p : kPrompts)
    if (p.code == code) return &p;
  return nullptr;
}

constexpr int kMessageWidth = 52;

}  // namespace

std::string PromptBox(App& app, char code) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  const Prompt* prompt = FindPrompt(code);
  ShadowBox(app, 13, 29, 27, 3);
  con.SetColors(c.boxFg, c.boxBg);
  con.PrintAt(14, 29, "│ "_cp);
  const int textBg = IsMono(app) ? c.screenBg : c.red;
  con.SetColors(IsMono(app) ? c.white : c.brightWhite, textBg);
  con.Print(prompt ? prompt->text : std::string(23, ' '));
  con.SetColors(c.yellow, textBg);
  if (prompt) con.Print(prompt->then);
  con.SetColors(c.boxFg, c.boxBg);
  con.PrintAt(14, 54, " │"_cp);
  if (!prompt || !prompt->question) return "";

  std::string answer;
  while (answer.empty()) {
    const std::string k = GetKey(app);
    if (k.size() != 1) continue;  // no key, or an extended key
    switch (UpperChar(k[0])) {
      case 13:
      case 'Y':
        answer = "Y";
        break;
      case 'N':
        answer = "N";
        break;
      case 27:
        answer = "E";
        break;
      default:
        break;
    }
  }
  if (prompt->repaintAfter) RepaintUnderBoxes(app);
  return answer;
}

std::string FitMessage(std::string_view message) {
  std::string m(message);
  if (int(m.size()) > kMessageWidth) {
    const size_t sep = m.find_last_of("\\/");
    if (sep == std::string::npos) return m.substr(0, kMessageWidth);
    m = m.substr(sep + 1);
    // A file name still too long for the box is cut to fit.
    if (int(m.size()) > kMessageWidth) return m.substr(0, kMessageWidth);
  }
  const int blanks = kMessageWidth - int(m.size());
  int left = blanks / 2;
  if (blanks % 2 != 0 && left % 2 != 0) ++left;  // half to the even neighbour
  return std::string(left, ' ') + m + std::string(blanks - left, ' ');
}

void MessageBox(App& app, std::string& message, int beep, float seconds) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  if (seconds != 100) {
    const std::string shown = FitMessage(message);
    con.SetColors(c.textFg, c.screenBg);
    con.PrintAt(17, 23, seconds == 99 ? "┤Log File Name:├"_cp : Repeat("─"_cp, 15));
    ShadowBox(app, 18, 2, 56, 3);
    con.SetColors(c.boxFg, c.boxBg);
    con.PrintAt(19, 2, "│ "_cp);
    con.SetColors(c.brightWhite, IsMono(app) ? c.screenBg : c.barBg);
    con.Print(shown);
    con.SetColors(c.boxFg, c.boxBg);
    con.Print(" │"_cp);
    if (seconds == 99) return;
    if (beep > 0 && app.cfg.soundOn()) con.Bell();
    message = WaitKey(app, seconds);
  }
  con.SetColors(c.textFg, c.screenBg);
  con.PrintAt(17, 23, "─┤Description:├─"_cp);
  PaintDescriptionLines(app);
  con.SetColors(c.textFg, c.screenBg);
  con.PrintAt(21, 3, Repeat("─"_cp, 56));
}

std::string ShowMessage(App& app, std::string_view message, int beep, float seconds) {
  std::string m(message);
  MessageBox(app, m, beep, seconds);
  return m;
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
    if (IsColor2(app)) con.SetColors(0, c.boxBg);
    else con.SetColors(c.white, c.screenBg);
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

}  // namespace tav
