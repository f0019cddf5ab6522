#include "browser/expiration.h"

#include <cstdint>
#include <string>

#include "browser/access_password.h"
#include "browser/edit_stamp.h"
#include "browser/record_screen.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/edit_field.h"
#include "screen/input.h"
#include "startup/host_files.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

constexpr int kRow = 10;

void Prompt(App& app, int col, const std::string& text) {
  app.con.SetColors(app.colors.textFg, app.colors.screenBg);
  app.con.PrintAt(kRow, col, text);
}

int InputFg(const App& app) { return app.colors.barFg; }

void InputArea(App& app, int col, const std::string& text) {
  SetEditingColors(app);
  app.con.PrintAt(kRow, col, text);
}

// A choice not highlighted: its first part in lightBlue, the rest in boxFg.
void Choice(App& app, int col, const std::string& hot, const std::string& rest) {
  app.con.SetColors(app.colors.lightBlue, app.colors.boxBg);
  app.con.PrintAt(kRow, col, hot);
  app.con.SetColors(app.colors.boxFg, app.colors.boxBg);
  app.con.Print(rest);
}

// The hot and rest parts together are as wide as whole, so painting a choice with or without the
// highlight covers the same cells.
struct Option {
  int col;
  const char* hot;
  const char* rest;
  const char* whole;
  char letter;
};

// A row of choices moved through with Left and Right. Returns the index of
// the choice taken, or -1 for Esc. Letters are matched after upper-casing.
int ChooseOnRow(App& app, const Option* options, int count, bool escChoosesFirst) {
  int at = 0;
  InputArea(app, options[0].col, options[0].whole);
  for (;;) {
    const std::string k = WaitForKey(app);
    const char ch = KeyChar(k);
    if (ch == '\r') return at;
    if (ch == key::kEsc) return escChoosesFirst ? 0 : -1;
    for (int i = 0; i < count; ++i)
      if (ch != 0 && ch == options[i].letter) return i;
    const int scan = key::ScanOf(k);
    if (scan == key::kLeft || scan == key::kRight) {
      Choice(app, options[at].col, options[at].hot, options[at].rest);
      at = (at + (scan == key::kRight ? 1 : count - 1)) % count;
      InputArea(app, options[at].col, options[at].whole);
    }
  }
}

// The minutes as edited: digits only, an empty text 0; a number too large
// for the field's 32 bits stops at its largest value.
int32_t ParseMinutes(const std::string& text) {
  // 64 bits hold the one step past the limit before the test: 2147483648 is still exact here and
  // returns 2147483647.
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return int32_t(v);
}

}  // namespace

// Returns 0 for None, 1 for Demote and 2 for Hangup. Esc also gives 0, which the caller treats as
// giving up.
int ExpiryActionSelector(App& app) {
  Prompt(app, 45, "e action: ");
  static constexpr Option kOptions[] = {
      {55, " N", "one ", " None ", 'N'},
      {61, " D", "emote ", " Demote ", 'D'},
      {69, " H", "angup ", " Hangup ", 'H'},
  };
  // None is left out because ChooseOnRow draws the first choice highlighted. The extra blank fills
  // column 69, where the Hangup cell begins.
  Choice(app, 61, " D", "emote  ");
  Choice(app, 70, "H", "angup ");
  return ChooseOnRow(app, kOptions, 3, true);
}

void ExpirationEditor(App& app) {
  UserRecord& rec = app.store.rec;
  const uint8_t flags0 = rec.ExpireFlags();
  const uint32_t date0 = rec.ExpireDate();
  const int32_t minutes0 = rec.ExpireMinutes();
  const uint16_t class0 = rec.ExpireClass();

  Prompt(app, 46, " by: ");
  Choice(app, 57, " D", "ate ");
  Choice(app, 63, " T", "ime ");
  app.con.SetColors(app.colors.boxFg, app.colors.screenBg);
  app.con.Print(std::string(10, ' '));
  static constexpr Option kHow[] = {
      {51, " N", "one ", " None ", 'N'},
      {57, " D", "ate ", " Date ", 'D'},
      {63, " T", "ime ", " Time ", 'T'},
  };

  // Starts empty, so taking None falls through to the end with 0 and clears the flags, while the
  // stored date, minutes and class stay.
  uint8_t flags = 0;
  bool abandon = false;
  const int how = ChooseOnRow(app, kHow, 3, false);
  if (how < 0) {
    abandon = true;
  } else if (how == 1) {
    Prompt(app, 45, "ation date:" + std::string(23, ' '));
    InputArea(app, 57, std::string(10, ' '));
    std::string exitKey;
    const uint32_t date = EditStamp(app, date0, kRow, 58, InputFg(app), app.colors.red, 'D', exitKey);
    if (exitKey == "\x1b") {
      abandon = true;  // the date stays as it was
    } else {
      rec.SetExpireDate(date);
      flags |= 0x01;
      abandon = !StampHasDate(date);
    }
  } else if (how == 2) {
    Prompt(app, 45, "ation time (mins):" + std::string(17, ' '));
    InputArea(app, 64, std::string(9, ' '));
    // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const int64_t m = minutes0;
    std::string text = std::to_string(m < 0 ? -m : m);
    int width = 7;
    std::string exitKey;
    SetEditingColors(app);
    EditField(app, text, kRow, 65, 'N', width, char(0xF9), exitKey);
    if (exitKey == "\x1b") {
      abandon = true;  // the minutes stay as they were
    } else {
      const int32_t minutes = ParseMinutes(text);
      rec.SetExpireMinutes(minutes);
      if (minutes > 0) flags |= 0x02;
      else abandon = true;
    }
  }

  if (!abandon && how != 0) {
    switch (ExpiryActionSelector(app)) {
      case 1: {
        flags |= 0x04;
        Prompt(app, 47, "demote to: ");
        // Padded to the class-name width, so that a level without a class
        // still covers the action choices that stood here.
        std::string name = ClassName(app.tables, rec.ExpireClass());
        if (name.size() < 9) name.resize(9, ' ');
        InputArea(app, 58, " " + name + " ");
        // Continues where the name ended: a nine-character name fills columns 58-68, and these
        // blanks wipe 69-76, where Hangup stood.
        Prompt(app, app.con.Col(), std::string(8, ' '));
        rec.SetExpireClass(AccessClassPicker(app, rec.ExpireClass(), kAccessDemoteMode));
        break;
      }
      case 2: flags |= 0x08; break;
      default: abandon = true; break;
    }
  }
  // New limit bits are stored only together with an action bit; otherwise the old flags return.
  if (abandon) flags = flags0;

  rec.SetExpireFlags(flags);
  // Each value is compared because a date or minutes already stored can differ even when the flags
  // were put back.
  if (flags != flags0 || rec.ExpireDate() != date0 || rec.ExpireMinutes() != minutes0 ||
      rec.ExpireClass() != class0)
    app.store.recordModified = true;
  Prompt(app, 45, "e:  ");
  PaintExpirySummary(app);
}

}  // namespace tav
