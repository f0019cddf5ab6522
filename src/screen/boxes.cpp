#include "screen/boxes.h"

#include "platform/cp437.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"

namespace tav {

namespace {

struct PromptText {
  PromptCode code;
  const char* text;
  const char* then;  // default answer or spinner cell with its blanks
  // False makes PromptBox return right after drawing, so repaintAfter counts only for questions.
  bool question;
  bool repaintAfter;
};

// Text and then-part are together exactly 23 columns.
constexpr PromptText kPrompts[] = {
    {PromptCode::kAppend, " Append New Record?  ", "Y ", true, true},
    {PromptCode::kSaveConfig, " Save Configuration? ", "Y ", true, true},
    {PromptCode::kGoto, " Go to Record#:        ", "", false, false},
    {PromptCode::kPackingLastRead, "   Packing LR Ptrs ", "|   ", false, false},
    {PromptCode::kMoveTagged, " Move Tagged Users?  ", "Y ", true, true},
    {PromptCode::kPack, "   Pack User File? ", "Y   ", true, false},
    {PromptCode::kPacking, "  Packing User File ", "|  ", false, false},
    {PromptCode::kRestore, "  Restore User(s)?  ", "Y  ", true, false},
    {PromptCode::kSearching, "   Searching:          ", "", false, false},
    {PromptCode::kSorting, "   Sorting USer File   ", "", false, false},
    {PromptCode::kUniqueLastRead, " Getting Unique LR Ptr ", "", false, false},
    {PromptCode::kSavingSorted, " Saving Sorted File... ", "", false, false},
};

// A code without a row gives nullptr, which PromptBox draws as a blank strip.
const PromptText* FindPrompt(PromptCode code) {
  for (const PromptText& p : kPrompts)
    if (p.code == code) return &p;
  return nullptr;
}

constexpr int kMessageWidth = 52;

}  // namespace

std::string PromptBox(Ui& ui, PromptCode code) {
  Console& con = ui.con;
  const ColorScheme& c = ui.colors;
  const PromptText* prompt = FindPrompt(code);
  ShadowBox(ui, 13, 29, 27, 3);
  con.SetColors(c.boxFg, c.boxBg);
  con.PrintAt(14, 29, "│ "_cp);
  const int textBg = c.stripBg;
  con.SetColors(c.stripFg, textBg);
  con.Print(prompt ? prompt->text : std::string(23, ' '));
  con.SetColors(c.yellow, textBg);
  if (prompt) con.Print(prompt->then);
  con.SetColors(c.boxFg, c.boxBg);
  con.PrintAt(14, 54, " │"_cp);
  if (!prompt || !prompt->question) return "";

  std::string answer;
  while (answer.empty()) {
    const std::string k = GetKey(ui);
    if (k.size() != 1) continue;  // no key, or an extended key
    switch (UpperChar(k[0])) {
      case 13:
      case 'Y':
        answer = "Y";
        break;
      case 'N':
        answer = "N";
        break;
      case key::kEsc:
        answer = "E";
        break;
      default:
        break;
    }
  }
  if (prompt->repaintAfter) ui.RepaintUnderPrompt();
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
  // For 5 characters 47 blanks remain, so left goes from 23 to 24; for 7 characters 45 remain and
  // left stays 22.
  if (blanks % 2 != 0 && left % 2 != 0) ++left;  // half to the even neighbour
  return std::string(left, ' ') + m + std::string(blanks - left, ' ');
}

void MessageBox(Ui& ui, std::string& message, int beep, float seconds) {
  Console& con = ui.con;
  const ColorScheme& c = ui.colors;
  // Both special values are exact in a float, so the comparison is reliable, but a real wait of 99
  // or 100 seconds cannot be requested.
  if (seconds != float(kMessageRemoveOnly)) {
    const std::string shown = FitMessage(message);
    con.SetColors(c.textFg, c.screenBg);
    con.PrintAt(17, 23, seconds == float(kMessageLogLabel) ? "┤Log File Name:├"_cp : Repeat("─"_cp, 15));
    ShadowBox(ui, 18, 2, 56, 3);
    con.SetColors(c.boxFg, c.boxBg);
    con.PrintAt(19, 2, "│ "_cp);
    con.SetColors(c.brightWhite, c.stripBg);
    con.Print(shown);
    con.SetColors(c.boxFg, c.boxBg);
    con.Print(" │"_cp);
    // The box stays up and message keeps its text until a later call repaints the area.
    if (seconds == float(kMessageLogLabel)) return;
    if (beep > 0 && ui.settings.soundOn()) con.Bell();
    message = WaitKey(ui, seconds);
  }
  ui.RepaintUnderMessage();
}

// Works on a copy because MessageBox overwrites its argument with the key. With either special
// duration no key is read and the message text itself comes back.
std::string ShowMessage(Ui& ui, std::string_view message, int beep, float seconds) {
  std::string m(message);
  MessageBox(ui, m, beep, seconds);
  return m;
}

}  // namespace tav
