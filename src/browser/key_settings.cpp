#include "browser/key_settings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/class_window.h"
#include "browser/config_dialogs.h"
#include "browser/menu.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "browser/record_screen.h"
#include "startup/config.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

// The screen's colours that differ by scheme, decided in this one place:
// Color2 shows the values on black, and Mono turns the help lines and the
// small boxes' texts into light text on black.
struct Look {
  int valueBg;         // selection and action values (on textFg)
  int helpFg, helpBg;  // the three help lines
  int noteFg, noteBg;  // the text of the small boxes
};

Look LookOf(const App& app) {
  const ColorScheme& c = app.colors;
  const int scheme = app.cfg.colorScheme;
  if (scheme == 0) return {c.boxBg, c.white, 0, c.white, c.screenBg};
  return {scheme == 2 ? 0 : c.boxBg, 0, c.white, c.brightWhite, c.red};
}

constexpr int kLeft = 3, kRight = 59;  // the box's frame columns
constexpr int kTop = 7, kBottom = 22;
constexpr int kFirstRow = 10;  // screen row of the first class and of key "1"
constexpr int kPage = ClassWindow::kPage;  // class rows
constexpr int kKeys = 32;
constexpr int kSelectCol = 19;  // a class's "YES"/"NO "
constexpr int kArrowCol = 23;
constexpr int kKeyLineCol = 61;  // the key line's 15th character, beside the box
constexpr char kCtrlP = 16, kTab = 9;

const char* const kHelpLines[3] = {
    "Space/Enter toggle settings, +/-",
    "sets ALL, Tab toggles Access <->",
    "Keys, Ctl-P to process settings.",
};

// ---- the settings ----

// Selections are signed 16-bit words; only those above 0 are processed, so
// only those show as "YES".
int16_t Selection(const ConfigSettings& cfg, int slot) {
  const size_t at = size_t(ConfigSettings::kGlobalClassSelect + 2 * slot);
  return int16_t(uint16_t(cfg.bytes[at] | (cfg.bytes[at + 1] << 8)));
}
std::string SelectionText(int16_t v) { return v > 0 ? "YES" : "NO "; }

// Only 1 and 2 change a key; anything else is left alone and shows so.
std::string ActionText(int16_t v) {
  if (v == 1) return "ON ";
  if (v == 2) return "OFF";
  return " - ";
}

// The name shown for key k (0-31): "1"-"8", then "A"-"X".
char KeyName(int k) { return k < 8 ? char('1' + k) : char('A' + k - 8); }
// The key a typed character names, or -1.
int KeyForChar(char ch) {
  if (ch >= '1' && ch <= '8') return ch - '1';
  if (ch >= 'A' && ch <= 'X') return 8 + (ch - 'A');
  return -1;
}

void Help(App& app) {
  const Look look = LookOf(app);
  for (int i = 0; i < 3; ++i) Put(app, 19 + i, 26, kHelpLines[i], look.helpFg, look.helpBg);
}

// ---- the small boxes ----

struct Note {
  char code;
  const char* text;  // 28 columns with the answer
  const char* answer;
};
constexpr Note kNotes[] = {
    {'K', "   Process *ALL* users? ", "Y   "},
    {'D', "   Processing users keys.   ", ""},
    {'d', " Finished processing keys.  ", ""},
    {'k', " No Access/Keys to Process! ", ""},
};

// The question's answer: Y or Enter, N or Esc; nothing else counts.
std::string YesOrNo(App& app) {
  for (;;) {
    const std::string k = WaitForKey(app);
    if (k.size() != 1) continue;
    const char ch = UpperChar(k[0]);
    if (ch == 'Y' || ch == '\r') return "Y";
    if (ch == 'N' || ch == '\x1b') return "N";
  }
}

// Refusals of the processing, as the message box shows them. Nothing was
// changed in any of these cases, so "Finished" must not be shown.
std::string RefusalText(maint::Refusal r, const std::string& detail) {
  switch (r) {
    case maint::Refusal::kBusy:
      return maint::BusyText(detail);
    case maint::Refusal::kUserFileMissing:
      return detail + " not found!";
    default:
      return "Keys not processed!";
  }
}

// The 12 columns of a class's name: the hot letter and the rest of the name
// when the name begins with it, else the hot letter, a blank and the name.
std::string NamePart(const ClassCopy& c) {
  if (c.name[0] == c.hot) return c.name + "   ";
  return std::string(1, c.hot) + " " + c.name + " ";
}

class KeySettingsScreen {
 public:
  KeySettingsScreen(App& app, const KeyProcessor& process)
      : app_(app), c_(app.colors), look_(LookOf(app)), process_(process), list_(app.tables) {}

  void Run() {
    Open();
    for (;;) {
      const std::string k = WaitForKey(app_);
      if (key::IsEsc(k)) break;
      if (k == std::string(1, kTab) || IsScan(k, key::kShiftTab)) {
        if (onClasses_)
          FocusKeys();
        else
          FocusClasses();
      } else if (k == std::string(1, kCtrlP)) {
        Process();
      } else if (onClasses_) {
        ClassKey(k);
      } else {
        KeyGridKey(k);
      }
    }
    Close();
  }

 private:
  // ---- painting ----

  void Box(int row, int col, std::string_view text) {
    Put(app_, row, col, text, c_.boxFg, c_.boxBg);
  }

  void Open() {
    DrawAll();
    FocusClasses();
  }

  // The whole box as the state stands.
  void DrawAll() {
    const std::string left = Repeat("─"_cp, 20), right = Repeat("─"_cp, 34);
    Box(kTop, kLeft, "┌"_cp + left + "┬"_cp + right + "┐"_cp);
    Box(8, kLeft, "│  Access       Set  │               Keys               │"_cp);
    Box(9, kLeft, "├"_cp + left + "┼"_cp + right + "┤"_cp);
    for (int r = kFirstRow; r < kBottom; ++r) {
      Box(r, kLeft, "│"_cp + std::string(20, ' ') + "│"_cp);
      Box(r, kLeft + 22, std::string(34, ' ') + "│"_cp);
    }
    Box(18, 22, "  ├"_cp + right + "┤"_cp);
    Box(kBottom, kLeft, "└"_cp + left + "┴"_cp + right + "┘"_cp);
    for (int r = 8; r <= kBottom; ++r) Put(app_, r, kRight + 1, "█"_cp, c_.grey, c_.screenBg);
    Put(app_, kBottom + 1, kLeft, " " + Repeat("▀"_cp, 57), c_.grey, c_.screenBg);
    Help(app_);
    DrawHeadings();
    for (int k = 0; k < kKeys; ++k) DrawKey(k);
    if (list_.count > 0) DrawClasses();
  }

  void DrawHeadings() {
    auto heading = [&](int col, const char* text, bool focused) {
      if (focused)
        SetEditingColors(app_);
      else
        app_.con.SetColors(c_.boxFg, c_.boxBg);
      app_.con.PrintAt(8, col, text);
    };
    heading(5, " Access       Set ", onClasses_);
    heading(26, "              Keys              ", !onClasses_);
  }

  // ---- the class list ----

  int ClassRow(int i) const { return kFirstRow + i - list_.top; }

  void DrawClasses() {
    for (int r = 0; r < kPage; ++r) {
      if (r < list_.rows) {
        DrawClass(list_.top + r);
      } else {
        Box(kFirstRow + r, 5, std::string(17, ' '));
      }
    }
    if (list_.count > kPage) {
      Put(app_, kFirstRow, kArrowCol, std::string(1, char(24)), c_.lightCyan, c_.boxBg);
      Put(app_, kFirstRow + kPage - 1, kArrowCol, std::string(1, char(25)), c_.lightCyan, c_.boxBg);
    }
  }

  // Columns 5-18: a blank, the name part and a blank in the row's colours;
  // the selection at column 19 in the value colours.
  void DrawClass(int i) {
    const int row = ClassRow(i);
    const std::string text = " " + NamePart(list_.classes[size_t(i)]) + " ";
    if (i == list_.sel && onClasses_) {
      SetEditingColors(app_);
      app_.con.PrintAt(row, 5, text);
    } else if (i == list_.sel) {
      Put(app_, row, 5, text, c_.lightCyan, c_.boxBg);
    } else {
      app_.con.SetBg(c_.boxBg);
      PaintHotText(app_, row, 5, text, 1, c_.lightBlue, c_.lightCyan);
    }
    DrawSelection(i);
  }

  void DrawSelection(int i) {
    Put(app_, ClassRow(i), kSelectCol, SelectionText(Selection(app_.cfg, i)), c_.textFg,
        look_.valueBg);
  }

  void SetSelection(int i, int16_t v) {
    if (Selection(app_.cfg, i) == v) return;
    SetGlobalClassSelect(app_.cfg, i, v);
    app_.cfg.configModified = true;
  }

  void FocusClasses() {
    onClasses_ = true;
    list_.sel = list_.top = 0;
    DrawHeadings();
    DrawKey(key_);
    if (list_.count > 0) DrawClasses();
  }

  
  void ClassKey(const std::string& k) {
    if (list_.count == 0) return;
    if (k == kEnter || k == " ") {
      SetSelection(list_.sel, Selection(app_.cfg, list_.sel) > 0 ? 0 : 1);
      DrawSelection(list_.sel);
      return;
    }
    if (k == "+" || k == "-") {
      for (int i = 0; i < list_.count; ++i) SetSelection(i, k == "+" ? 1 : 0);
      DrawClasses();
      return;
    }
    if (list_.Move(k)) DrawClasses();
  }


  // ---- the key grid ----

  static int KeyRow(int k) { return kFirstRow + k % 8; }
  static int KeyCol(int k) { return 26 + 8 * (k / 8); }

  void DrawKey(int k) {
    const std::string label = std::string(" ") + KeyName(k) + " ";
    if (k == key_ && !onClasses_)
      SetEditingColors(app_);
    else
      app_.con.SetColors(c_.lightCyan, c_.boxBg);
    app_.con.PrintAt(KeyRow(k), KeyCol(k), label);
    Put(app_, KeyRow(k), KeyCol(k) + 4, ActionText(GlobalKeyAction(app_.cfg, k)), c_.textFg,
        look_.valueBg);
  }

  void SetAction(int k, int16_t v) {
    if (GlobalKeyAction(app_.cfg, k) == v) return;
    SetGlobalKeyAction(app_.cfg, k, v);
    app_.cfg.configModified = true;
  }

  void FocusKeys() {
    onClasses_ = false;
    DrawHeadings();
    if (list_.count > 0) DrawClass(list_.sel);  // lightCyan while the grid has the focus
    const int old = key_;
    key_ = 0;
    DrawKey(old);
    DrawKey(key_);
  }

  void MoveKey(int to) {
    const int old = key_;
    key_ = to;
    DrawKey(old);
    DrawKey(key_);
  }

  void KeyGridKey(const std::string& k) {
    const int row = key_ % 8, col = key_ / 8;
    if (k == kEnter || k == " ") {
      // 0 -> 1 -> 2 -> 0; a value that is none of these starts again at 1.
      const int16_t v = GlobalKeyAction(app_.cfg, key_);
      SetAction(key_, v == 0 ? 1 : v == 1 ? 2 : v == 2 ? 0 : 1);
      DrawKey(key_);
      return;
    }
    if (k == "+" || k == "-" || k == "/") {
      const int16_t v = k == "+" ? 1 : k == "-" ? 2 : 0;
      for (int i = 0; i < kKeys; ++i) {
        SetAction(i, v);
        DrawKey(i);
      }
      return;
    }
    switch (key::ScanOf(k)) {
      case key::kHome:
        return MoveKey(0);
      case key::kEnd:
        return MoveKey(kKeys - 1);
      case key::kUp:
        return MoveKey(8 * col + (row + 7) % 8);
      case key::kDown:
        return MoveKey(8 * col + (row + 1) % 8);
      case key::kLeft:
        return MoveKey(8 * ((col + 3) % 4) + row);
      case key::kRight:
        return MoveKey(8 * ((col + 1) % 4) + row);
      default:
        break;
    }
    if (const int to = KeyForChar(KeyChar(k)); to >= 0) MoveKey(to);
  }

  // ---- processing ----

  bool AnythingToDo() const {
    bool classes = false, keys = false;
    for (int i = 0; i < list_.count; ++i) classes = classes || Selection(app_.cfg, i) > 0;
    for (int k = 0; k < kKeys; ++k) {
      const int16_t v = GlobalKeyAction(app_.cfg, k);
      keys = keys || v == 1 || v == 2;
    }
    return classes && keys;
  }

  void Process() {
    if (!AnythingToDo()) {
      KeySettingsBox(app_, 'k');
      return;
    }
    if (KeySettingsBox(app_, 'K') != "Y") return;
    UserStore& s = app_.store;
    // The record is read again afterwards: an edit not yet written would go.
    WriteIfModified(s);
    KeySettingsBox(app_, 'D');
    app_.con.Flush();  // the box shows while the users are processed
    maint::SilentProgress quiet;
    const maint::GlobalKeysResult r = process_(app_, quiet);
    ReadRecord(s, s.currentRecord);
    app_.browser.keysText = KeysToText(s.rec.Keys());
    Put(app_, 11, kKeyLineCol, app_.browser.keysText.substr(14, 18), c_.yellow, DescBg(app_));
    if (r.ran()) {
      KeySettingsBox(app_, 'd');
      return;
    }
    ShowMessage(app_, RefusalText(*r.refused, r.detail), 1, 3);
    // The message box lay over the lower part of the box.
    DrawAll();
  }

  // ---- closing ----

  // The box covered the record screen from row 7 down and the Global
  // pull-down's lower rows: the whole record screen is painted again, then
  // the menu bar as the menus left it, with Global current.
  void Close() {
    PaintRecordScreen(app_, Region::kAll);
    PaintRecordValues(app_, Region::kAll);
    DrawMenu(app_, MenuPanel::kBar);
    PaintMenuBarItem(app_, 67, c_.screenBg);
    PaintMenuBarItem(app_, 53, c_.barBg);
    if (app_.cfg.configModified && PromptBox(app_, PromptCode::kSaveConfig) == "Y") SaveSettings(app_);
  }

  App& app_;
  const ColorScheme& c_;
  const Look look_;
  const KeyProcessor& process_;
  ClassWindow list_;
  int key_ = 0;    // highlighted key
  bool onClasses_ = true;
};

}  // namespace

std::string KeySettingsBox(App& app, char code) {
  const Note* note = nullptr;
  for (const Note& n : kNotes)
    if (n.code == code) note = &n;
  if (!note) return "";
  const ColorScheme& c = app.colors;
  const Look look = LookOf(app);
  const std::string line = Repeat("─"_cp, 30);
  Put(app, 19, 26, "┌"_cp + line + "┐"_cp, c.boxFg, c.boxBg);
  Put(app, 20, 26, "│ "_cp, c.boxFg, c.boxBg);
  app.con.SetColors(look.noteFg, look.noteBg);
  app.con.Print(note->text);
  app.con.SetColors(c.yellow, look.noteBg);
  app.con.Print(note->answer);
  Put(app, 20, 56, " │"_cp, c.boxFg, c.boxBg);
  Put(app, 21, 26, "└"_cp + line + "┘"_cp, c.boxFg, c.boxBg);
  std::string answer;
  switch (code) {
    case 'D':
      return "";
    case 'K':
      answer = YesOrNo(app);
      break;
    default:
      WaitKey(app, 3);
      break;
  }
  Help(app);
  return answer;
}

CommandResult KeySettings(App& app, const KeyProcessor& process) {
  KeySettingsScreen(app, process).Run();
  return CommandResult::Ran();
}

}  // namespace tav
