#include "browser/list_picker.h"

#include <algorithm>
#include <array>

#include "browser/record_form.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr int kLeft = 24;      // column of the pop-up's left border
constexpr int kWidth = 14;     // both borders included
constexpr int kFirstRow = 6;   // screen row of the first visible entry
constexpr int kMaxLastRow = 11;

// The 12 columns of one entry row.
std::string EntryText(const PickerItem& item) {
  std::string label = FitWidth(item.label, 9);
  if (!label.empty() && label[0] == item.hotKey)
    return std::string(" ") + item.hotKey + label.substr(1, 8) + "  ";
  return std::string(" ") + item.hotKey + " " + label;
}

// The pop-up while it is open.
class Popup {
 public:
  Popup(App& app, const std::vector<PickerItem>& items, int lastIndex, int lastRow, int selected)
      : app_(app), items_(items), lastIndex_(lastIndex), lastRow_(lastRow), selected_(selected) {
    scrolls_ = lastRow_ < lastIndex_;
    if (scrolls_ && selected_ > lastRow_) {
      top_ = lastIndex_ - lastRow_;
      while (selected_ < top_) top_ -= lastRow_;
    }
  }

  int selected() const { return selected_; }

  void DrawFrame() {
    const ColorScheme& c = app_.colors;
    Console& con = app_.con;
    BoxTop(app_, 5, kLeft, kWidth);
    // The half-block corner of the shadow is drawn only in the colour schemes.
    if (c.shadowCorner) {
      con.SetColors(c.grey, c.valueBg);
      con.PrintAt(5, kLeft + kWidth, "▄"_cp);
    }
    for (int i = 0; i <= lastRow_; ++i) {
      con.SetColors(c.boxFg, c.boxBg);
      con.PrintAt(kFirstRow + i, kLeft, "│"_cp);
      con.PrintAt(kFirstRow + i, kLeft + kWidth - 1, "│"_cp);
      con.SetColors(c.grey, c.screenBg);
      con.PrintAt(kFirstRow + i, kLeft + kWidth, "█"_cp);
    }
    const int bottom = kFirstRow + lastRow_ + 1;
    BoxBottom(app_, bottom, kLeft, kWidth);
    con.SetColors(c.grey, c.screenBg);
    con.PrintAt(bottom, kLeft + kWidth, "█"_cp);
    DrawBottomShadow(bottom + 1);
    DrawRows();
  }

  // Applies one key; returns true when the pop-up is to close.
  bool HandleKey(const std::string& k, int entryIndex) {
    if (k.size() == 1) {
      const char ch = UpperChar(k[0]);
      if (ch == '\r') return true;
      if (ch == key::kEsc) {
        selected_ = entryIndex;
        return true;
      }
      for (int i = 0; i <= lastIndex_; ++i) {
        if (items_[i].hotKey == ch) {
          selected_ = i;
          return true;
        }
      }
      return false;
    }
    switch (key::ScanOf(k)) {
      case key::kHome: Home(); break;
      case key::kEnd: End(); break;
      case key::kUp:
        if (selected_ == 0) {
          End();
        } else {
          --selected_;
          if (selected_ < top_) top_ = selected_;
        }
        break;
      case key::kDown:
        if (selected_ == lastIndex_) {
          Home();
        } else {
          ++selected_;
          if (selected_ > top_ + lastRow_) top_ = selected_ - lastRow_;
        }
        break;
      case key::kPgDn:
        if (!scrolls_) return false;
        if (top_ + lastRow_ + 1 <= lastIndex_ - lastRow_) {
          selected_ += lastRow_ + 1;
          top_ += lastRow_ + 1;
        } else {
          End();
        }
        break;
      case key::kPgUp:
        if (!scrolls_) return false;
        if (top_ > lastRow_) {
          selected_ -= lastRow_ + 1;
          top_ -= lastRow_ + 1;
        } else {
          Home();
        }
        break;
      default: return false;
    }
    DrawRows();
    return false;
  }

 private:
  void Home() { selected_ = top_ = 0; }
  void End() {
    selected_ = lastIndex_;
    top_ = lastIndex_ - lastRow_;
  }

  void DrawRows() {
    const ColorScheme& c = app_.colors;
    Console& con = app_.con;
    for (int i = 0; i <= lastRow_; ++i) {
      const int index = top_ + i;
      // The bar follows the highlighted-item rule: reverse video in Mono.
      if (index == selected_)
        SetEditingColors(app_);
      else
        con.SetColors(c.lightBlue, c.boxBg);
      con.PrintAt(kFirstRow + i, kLeft + 1, EntryText(items_[index]));
    }
    if (scrolls_) {
      con.SetColors(c.lightCyan, c.boxBg);
      con.PrintAt(kFirstRow, kLeft + kWidth - 1, std::string(1, char(24)));
      con.PrintAt(kFirstRow + lastRow_, kLeft + kWidth - 1, std::string(1, char(25)));
    }
  }

  // The shadow's background follows the value areas of the record screen
  // beneath it (black in Color2).
  void DrawBottomShadow(int row) {
    const ColorScheme& c = app_.colors;
    int valueCells = 0;
    if (row == 8 || row == 12 || (row >= 17 && row <= 19)) valueCells = 14;
    else if (row >= 9 && row <= 11) valueCells = 7;
    else if (row >= 13 && row <= 16) valueCells = 4;
    app_.con.GotoXY(row, kLeft + 1);
    for (int i = 0; i < kWidth; ++i) {
      app_.con.SetColors(c.grey, i < valueCells ? c.valueBg : c.screenBg);
      app_.con.Print("▀"_cp);
    }
  }

  App& app_;
  const std::vector<PickerItem>& items_;
  int lastIndex_, lastRow_, selected_;
  int top_ = 0;
  bool scrolls_ = false;
};

// Shows a label at a field's place in the value colours.
void ShowValue(App& app, int row, int col, const std::string& text) {
  SetValueColors(app);
  app.con.PrintAt(row, col, text);
}

void ShowEditing(App& app, int row, int col, const std::string& text) {
  SetEditingColors(app);
  app.con.PrintAt(row, col, text);
}

// Index of the first entry with that code, or -1.
int FindCode(const std::vector<PickerItem>& items, int code) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].code == code) return int(i);
  return -1;
}

// The common steps of the field pickers: select the stored value's entry,
// run the pop-up, show the result. `before` is what the field shows while the
// pop-up is open ("" = the label of the entry selected on entry).
int16_t RunFieldPicker(App& app, const std::vector<PickerItem>& items, int stored,
                       int fallbackIndex, FieldCell at, int width, std::string before,
                       bool& escaped, int* chosenIndex = nullptr) {
  int selected = FindCode(items, stored);
  if (selected < 0) selected = fallbackIndex;
  const int entryIndex = selected;
  if (before.empty()) before = items[selected].label;
  ShowEditing(app, at.row, at.col, FitWidth(before, width));
  const int last = int(items.size()) - 1;
  const int16_t code = ListPicker(app, items, last, selected, last, entryIndex, &escaped);
  // After Esc the repaint under the pop-up has shown the field as stored.
  if (!escaped) ShowValue(app, at.row, at.col, FitWidth(items[selected].label, width));
  if (chosenIndex) *chosenIndex = selected;
  return code;
}

// Where the record form shows the field of the record's bytes at `offset`.
FieldCell PlaceOf(int offset) { return FormFieldAt(offset).Cell(); }

// Esc leaves the field exactly as stored, also when no entry matched it.
uint8_t Finish(App& app, uint8_t stored, int16_t code, bool escaped) {
  if (escaped) return stored;
  const uint8_t result = uint8_t(code);
  if (result != stored) app.store.recordModified = true;
  return result;
}

// The record screen's protocol name for a FilTran value.
std::string ProtocolName(const App& app, uint8_t v) {
  static constexpr std::array<const char*, 7> kFixed = {"GYmodemG", "Zmodem",   "SeaLink",
                                                        "1kXmodem", "Ymodem", "Xmodem", "None"};
  if (v >= 249) return kFixed[v - 249];
  return app.tables.protocolNames[v];
}

}  // namespace

int16_t ListPicker(App& app, const std::vector<PickerItem>& items, int lastIndex, int& selected,
                   int lastRow, int entryIndex, bool* escaped) {
  if (escaped) *escaped = false;
  // A caller's counts never reach past the table, and an empty list has
  // nothing to choose: keep the selection as it is.
  lastIndex = std::min(lastIndex, int(items.size()) - 1);
  if (lastIndex < 0) return 0;
  lastRow = std::clamp(std::min(lastRow, kMaxLastRow), 0, lastIndex);
  selected = std::clamp(selected, 0, lastIndex);
  entryIndex = std::clamp(entryIndex, 0, lastIndex);

  Popup popup(app, items, lastIndex, lastRow, selected);
  popup.DrawFrame();
  for (;;) {
    const std::string k = WaitForKey(app);
    if (popup.HandleKey(k, entryIndex)) {
      if (escaped) *escaped = key::IsEsc(k);
      break;
    }
  }
  selected = popup.selected();

  // Nothing was saved under the pop-up: repaint what it covered.
  PaintRecordScreen(app, Region::kUnderPicker);
  PaintRecordValues(app, Region::kUnderPicker);
  app.con.SetColors(app.colors.textFg, app.colors.screenBg);
  app.con.PrintAt(12, 23, "────────────────"_cp);
  app.con.PrintAt(17, 23, "─┤Description:├─"_cp);
  return items[selected].code;
}

uint8_t HelpLevelPicker(App& app, uint8_t stored) {
  const std::vector<PickerItem> items = {{"Expert", 'E', 2}, {"Regular", 'R', 4}, {"Novice", 'N', 6}};
  // A stored level that is none of the three opens on Novice.
  bool escaped = false;
  const int16_t code =
      RunFieldPicker(app, items, stored, 2, PlaceOf(UserRecord::kHelpLvlOff), 9, "", escaped);
  return Finish(app, stored, code, escaped);
}

uint8_t VideoModePicker(App& app, uint8_t stored) {
  const std::vector<PickerItem> items = {
      {"TTY", '0', 0}, {"ANSI", '1', 1}, {"Avatar", '2', 2}, {"Rip", '3', 3}};
  UserRecord& rec = app.store.rec;
  const uint8_t bitsBefore = rec.Bits();
  const bool ripBefore = bitsBefore & 0x80;
  // Rip is stored as ANSI plus the Rip bit, so the Rip bit decides first;
  // the Rip entry's code 3 is no stored video code, and a stored 3 (or any
  // code above 2) matches no entry and opens on the first one.
  const int current = ripBefore ? 3 : stored <= 2 ? stored : -1;
  int chosen = 0;
  bool escaped = false;
  int16_t code = RunFieldPicker(app, items, current, 0, PlaceOf(UserRecord::kVidModeOff), 8, "",
                                escaped, &chosen);
  if (escaped) return stored;  // neither VidMode nor Bits change
  uint8_t bits = bitsBefore;
  if (code == 3) {
    // Hot keys cannot be off for a Rip user.
    bits |= 0x81;
    code = 1;
    const FieldCell hotKeys = FormFieldAt(UserRecord::kBitsOff, 0x01).Cell();
    app.con.SetColors(app.colors.brightWhite, app.colors.screenBg);
    app.con.PrintAt(hotKeys.row, hotKeys.col, "Y");
  } else if (ripBefore) {
    bits &= uint8_t(~0x80);
  }
  if (bits != bitsBefore) {
    rec.SetBits(bits);
    RefreshFlagTexts(app.store);
    app.store.recordModified = true;
  }
  return Finish(app, stored, code, false);
}

uint8_t LanguagePicker(App& app, uint8_t stored) {
  std::vector<PickerItem> items;
  for (int i = 0; i < 8; ++i) {
    const std::string& name = app.tables.languageNames[i];
    if (name.find_first_not_of(' ') == std::string::npos) break;  // a blank name ends the list
    items.push_back({name, char('0' + i), int16_t(i)});
  }
  if (items.empty()) return stored;
  bool escaped = false;
  const int16_t code =
      RunFieldPicker(app, items, stored, 0, PlaceOf(UserRecord::kLangOff), 8, "", escaped);
  return Finish(app, stored, code, escaped);
}

uint8_t ArchiverPicker(App& app, uint8_t stored) {
  std::vector<PickerItem> items;
  const int count = std::clamp(app.tables.archiverCount, 0, 255);
  for (int i = 0; i <= count; ++i) {
    std::string name = i == 0 && app.tables.archiverNames[0].empty() ? "None"
                                                                     : app.tables.archiverNames[i];
    items.push_back({name, char(48 + i), int16_t(i)});
  }
  bool escaped = false;
  const int16_t code = RunFieldPicker(app, items, stored, 0, PlaceOf(UserRecord::kFilCompOff), 8,
                                      FitWidth(app.tables.archiverNames[stored], 8), escaped);
  return Finish(app, stored, code, escaped);
}

uint8_t ProtocolPicker(App& app, uint8_t stored) {
  std::vector<PickerItem> items = {{"None", 'N', 255},     {"Xmodem", 'X', 254},
                                   {"Ymodem", 'Y', 253},   {"1kXmodem", '1', 252},
                                   {"SeaLink", 'S', 251},  {"Zmodem", 'Z', 250},
                                   {"GYmodemG", 'G', 249}};
  // External protocols take the codes from 0 up; 249 and above are built in.
  const int count = std::clamp(app.tables.protocolCount, 0, 249);
  for (int i = 0; i < count; ++i) {
    std::string name = FitWidth(app.tables.protocolNames[i], 9);
    items.push_back({name, name[0], int16_t(i)});
  }
  bool escaped = false;
  const int16_t code = RunFieldPicker(app, items, stored, 0, PlaceOf(UserRecord::kFilTranOff), 8,
                                      FitWidth(ProtocolName(app, stored), 8), escaped);
  return Finish(app, stored, code, escaped);
}

uint8_t SexSelector(App& app, uint8_t stored) {
  const ColorScheme& c = app.colors;
  Console& con = app.con;
  // The choices stand over the field, " M  F  U" from its first column.
  const FieldCell place = PlaceOf(UserRecord::kSexOff);
  const int row = place.row, col = place.col;
  auto paintOrdinary = [&](int code) {
    con.SetColors(c.lightBlue, c.boxBg);
    if (code == 0) {
      con.PrintAt(row, col + 6, " U");
      con.SetColors(c.boxFg, c.boxBg);
      con.Print("nknown ");
    } else if (code == 1) {
      con.PrintAt(row, col, " M ");
    } else if (code == 2) {
      con.PrintAt(row, col + 3, " F ");
    }
  };
  auto paintHighlight = [&](int code) {
    SetEditingColors(app);
    if (code == 0) con.PrintAt(row, col + 6, " Unknown ");
    else if (code == 1) con.PrintAt(row, col, " M ");
    else if (code == 2) con.PrintAt(row, col + 3, " F ");
  };

  con.SetColors(c.lightBlue, c.boxBg);
  con.PrintAt(row, col, " M  F  U");
  con.SetColors(c.boxFg, c.boxBg);
  con.Print("nknown ");
  int code = stored;  // a stored code above 2 highlights nothing until moved
  paintHighlight(code);
  for (;;) {
    const std::string k = WaitForKey(app);
    const char ch = KeyChar(k);
    if (ch == 'M') { code = 1; break; }
    if (ch == 'F') { code = 2; break; }
    if (ch == 'U') { code = 0; break; }
    if (ch == '\r') break;
    if (ch == key::kEsc) { code = stored; break; }
    const int scan = key::ScanOf(k);
    if (scan == key::kLeft || scan == key::kRight) {
      paintOrdinary(code);
      if (scan == key::kRight) code = code >= 2 ? 0 : code + 1;
      else code = (code == 0 || code > 2) ? 2 : code - 1;
      paintHighlight(code);
    }
  }
  con.SetColors(c.brightWhite, c.screenBg);
  con.PrintAt(row, col + 7, std::string(8, ' '));
  return uint8_t(code);
}

}  // namespace tav
