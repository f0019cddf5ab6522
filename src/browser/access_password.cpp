#include "browser/access_password.h"

#include <string>
#include <vector>

#include "browser/list_picker.h"
#include "browser/record_form.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/edit_field.h"
#include "screen/input.h"
#include "startup/host_files.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

FieldCell PlaceOf(int offset) { return FormFieldAt(offset).Cell(); }

// The password as the host reads it: the bytes up to the first NUL.
std::string PasswordValue(const UserRecord& rec) {
  std::string raw = rec.Password();
  return raw.substr(0, raw.find('\0'));
}

}  // namespace

uint16_t AccessClassPicker(App& app, uint16_t level, int mode) {
  const std::vector<AccessClass>& classes = app.tables.classTable;
  if (classes.empty()) return level;  // nothing to choose from
  const bool recordMode = mode == kAccessRecordMode;
  const FieldCell access = PlaceOf(UserRecord::kPrivOff);
  if (recordMode) {
    SetEditingColors(app);
    app.con.PrintAt(access.row, access.col, TrimRight(ClassName(app.tables, level)));
  }

  std::vector<PickerItem> items;
  int selected = 0;  // a level no class has opens on the first class
  for (size_t i = 0; i < classes.size(); ++i) {
    items.push_back({classes[i].name, UpperChar(char(classes[i].hotKey)), int16_t(classes[i].level)});
    if (classes[i].level == level) selected = int(i);  // the last class of that level
  }
  const int last = int(items.size()) - 1;
  bool escaped = false;
  const uint16_t picked =
      uint16_t(ListPicker(app, items, last, selected, last, selected, &escaped));
  // Esc keeps the level as it was, also one that no class has.
  const uint16_t chosen = escaped ? level : picked;

  if (recordMode) {
    UserRecord& rec = app.store.rec;
    if (chosen != rec.Priv()) {
      app.store.recordModified = true;
      rec.SetClassWord(ClassWordOf(app.tables, chosen, rec.ClassWord()));
      // Whether the password may show depends on the level (a sysop's never
      // does), so it is shown again by the rule for the new one.
      rec.SetPriv(chosen);
      const FieldCell password = PlaceOf(UserRecord::kPasswordOff);
      SetValueColors(app);
      app.con.PrintAt(password.row, password.col,
                      PasswordText(rec, app.cfg.showPassword, app.tables.sysopLevel));
    }
    SetValueColors(app);
    app.con.PrintAt(access.row, access.col, FitWidth(ClassName(app.tables, chosen), 9));
  }
  return chosen;
}

void PasswordEditor(App& app) {
  UserRecord& rec = app.store.rec;
  if (rec.Bits() & 0x40) return;  // stored encrypted: not ours to edit
  const bool visible = PasswordVisible(rec, app.cfg.showPassword, app.tables.sysopLevel);
  const std::string oldValue = PasswordValue(rec);

  // A hidden password never reaches the screen, not even here: the operator
  // types a new one into an empty field.
  std::string text = visible ? rec.Password() : std::string();
  int width = 16;
  std::string exitKey;
  const FieldCell password = PlaceOf(UserRecord::kPasswordOff);
  app.con.SetColors(app.colors.brightWhite, app.colors.barBg);
  EditField(app, text, password.row, password.col, 'A', width, ' ', exitKey);

  std::string typed = text.substr(0, text.find('\0'));
  const bool keep = exitKey == "\x1b" || (!visible && typed.empty()) || typed == TrimRight(oldValue);
  // Unchanged, the field keeps its bytes exactly as stored.
  if (!keep) {
    rec.SetPassword(StoreText(typed, 16));
    app.store.recordModified = true;
    rec.SetLPWChg(LocalTimeToStamp(app.clock.Now()));
    const FieldCell changed = PlaceOf(UserRecord::kLPWChgOff);
    app.con.SetColors(app.colors.dimFg, DescBg(app));
    app.con.PrintAt(changed.row, changed.col,
                    StampToText(rec.LPWChg(), app.cfg.dateFormat).substr(0, 8));
  }
  SetValueColors(app);
  app.con.PrintAt(password.row, password.col,
                  PasswordText(rec, app.cfg.showPassword, app.tables.sysopLevel));
}

}  // namespace tav
