#include "screen/edit_field.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/input.h"

namespace tav {

namespace {

constexpr int kDescWidth = 55;
constexpr int kOverwriteStart = 14, kInsertStart = 7, kCursorStop = 15;

void TrimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

bool Accepts(char mode, unsigned char c) {
  switch (mode) {
    case 'A':
    case 'U':
    case 'a':
    case 'E':
      return true;
    case 'N':
    case 'D':
    case 'T':
      return c >= '0' && c <= '9';
    default:
      return false;
  }
}

// Offset of template character i (1-based digit number) past the digit count:
// the separators after the second and the fourth digit.
int TemplateShift(int i) { return (i == 3 || i == 4) ? 1 : (i == 5 || i == 6) ? 2 : 0; }

// True for the keys that change the text: an accepted character, Backspace,
// Del and Ctrl-End.
bool EditsText(char mode, const std::string& k) {
  if (k.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(k[0]);
    return c == 8 || (c != 13 && c != key::kEsc && c != 9 && c != 10 && Accepts(mode, c));
  }
  const int scan = key::ScanOf(k);
  return scan == key::kDel || scan == key::kCtrlEnd;
}

}  // namespace

std::string DateTemplate(int dateFormat) {
  switch (dateFormat) {
    case 1:
      return "mm/dd/yy";
    case 2:
      return "yy/mm/dd";
    default:
      return "dd/mm/yy";
  }
}

void ShowField(Ui& ui, std::string& work, int row, int col, int p, char mode, int width,
               char fill, int cursorStart) {
  Console& con = ui.con;
  con.GotoXY(row, col);
  con.SetCursor(false);
  int s = 0;
  if (mode == 'D' || mode == 'T') {
    std::string tmpl = mode == 'T' ? std::string("hh:mm:ss") : DateTemplate(ui.settings.dateFormat);
    std::string digits = work;
    TrimTrailingBlanks(digits);
    for (int i = 1; i <= int(digits.size()); ++i) {
      const int at = i + TemplateShift(i) - 1;
      if (at < int(tmpl.size())) tmpl[at] = digits[i - 1];
    }
    con.Print(tmpl);
    s = (p == 3 || p == 4) ? 1 : (p >= 5 && p <= 7) ? 2 : 0;
  } else if (int(work.size()) > width && mode != 'E') {
    // A value wider than its cell (a large number in an 8-column cell) would
    // run over the next cells and the frame: it shows as asterisks, as the
    // record screen shows it.
    con.Print(std::string(size_t(width), '*'));
  } else {
    con.Print(work);
    if (width > int(work.size())) con.Print(std::string(width - work.size(), fill));
    if (mode == 'E' && int(work.size()) < kDescWidth) work.resize(kDescWidth, ' ');
  }
  con.GotoXY(row, col + p + s - 1);
  con.SetCursor(true, cursorStart, kCursorStop);
}

std::string EditField(Ui& ui, std::string& text, int row, int col, char mode, int& width,
                      char fill, std::string& exitKey) {
  const bool desc = mode == 'E';
  int w = width;
  int p = 1;
  if (desc) {
    // The incoming position, kept inside the line.
    p = std::clamp(width, 1, kDescWidth + 1);
    w = kDescWidth;
  }
  int cursorStart = kOverwriteStart;
  bool insertMode = false;

  if (mode == 'A' || mode == 'U') {
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    TrimTrailingBlanks(text);
  }
  std::string work = text;
  if (ui.colors.editFg >= 0) ui.con.SetColors(ui.colors.editFg, ui.colors.barBg);
  ShowField(ui, work, row, col, p, mode, w, fill, cursorStart);

  exitKey.clear();
  std::string pasted;  // the rest of a paste, typed before the next key is read
  size_t pastedAt = 0;
  for (;;) {
    std::string k;
    if (pastedAt < pasted.size()) {
      k = key::Ch(uint8_t(pasted[pastedAt++]));
    } else {
      k = GetKeyOrPaste(ui);
      if (key::IsPaste(k)) {
        // Only its characters count: no control character of a paste acts
        // as Enter, Esc, Tab or Backspace.
        pasted.clear();
        pastedAt = 0;
        for (char c : key::PastedText(k))
          if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7f) pasted.push_back(c);
        continue;
      }
    }
    if (k.empty()) continue;
    // A text too wide for the cell is never edited unseen: the first key
    // that changes it starts from an empty field, and the cursor keeps to
    // the start until then. Left unchanged, it comes back as it was.
    const bool tooWide = !desc && int(work.size()) > w;
    if (tooWide && EditsText(mode, k)) {
      work.clear();
      p = 1;
    }
    const int len = int(work.size());
    if (k.size() == 1) {
      const unsigned char c = static_cast<unsigned char>(k[0]);
      if (c == 13 || c == key::kEsc) {
        exitKey = k;
        break;
      }
      if (c == 9 || c == 10) {
        if (desc) {
          exitKey = c == 9 ? "D" : k;
          break;
        }
        continue;
      }
      if (c == 8) {
        if (p > 1 && len > 0) {
          if (p > len) work.pop_back();
          else work.erase(size_t(p - 2), 1);
          --p;
        }
      } else if (Accepts(mode, c)) {
        const char ch = mode == 'U' ? UpperChar(char(c)) : char(c);
        if (insertMode && len <= w) {
          work.insert(size_t(std::min(p - 1, len)), 1, ch);
          if (int(work.size()) > w) work.resize(size_t(w));
        } else if (!insertMode && len >= p) {
          work[size_t(p - 1)] = ch;
        } else if (len < w) {
          work += ch;
        }
        if (p <= w) ++p;
      } else {
        continue;  // not accepted: nothing changed
      }
    } else {
      switch (key::ScanOf(k)) {
        case key::kHome:
          p = 1;
          break;
        case key::kLeft:
          if (p > 1) --p;
          break;
        case key::kRight:
          if (p <= len) ++p;
          break;
        case key::kEnd:
          if (desc) {
            std::string t = work;
            TrimTrailingBlanks(t);
            p = int(t.size()) + 1;
          } else {
            p = len + 1;
          }
          break;
        case key::kUp:
        case key::kShiftTab:
          if (desc) exitKey = "U";
          break;
        case key::kDown:
          if (desc) exitKey = "D";
          break;
        case key::kIns:
          insertMode = !insertMode;
          cursorStart = insertMode ? kInsertStart : kOverwriteStart;
          break;
        case key::kDel:
          if (p <= len) work.erase(size_t(p - 1), 1);
          break;
        case key::kCtrlEnd:
          if (p <= len) work.resize(size_t(p - 1));
          break;
        default:
          continue;  // other extended keys are ignored
      }
      if (!exitKey.empty()) break;
    }
    if (int(work.size()) > w && !desc) p = 1;
    ShowField(ui, work, row, col, p, mode, w, fill, cursorStart);
  }

  if (exitKey != "\x1b") text = work;
  ui.con.SetCursor(false);
  TrimTrailingBlanks(text);
  if ((mode == 'A' || mode == 'U') && int(text.size()) < w) text.resize(size_t(w), '\0');
  if (desc) width = p;
  return text;
}

}  // namespace tav
