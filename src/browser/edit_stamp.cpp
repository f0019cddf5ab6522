#include "browser/edit_stamp.h"

#include <string>

#include "screen/edit_field.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

// Caps the two-digit group at `pos` (0-based) of a digit text at `max`.
void CapGroup(std::string& digits, size_t pos, int max) {
  if (digits.size() < pos + 2) return;
  const int v = (digits[pos] - '0') * 10 + (digits[pos + 1] - '0');
  if (v > max) digits.replace(pos, 2, TwoDigits(max));
}

// A part shorter than its six digits is padded with blanks, so the other
// part's digits never slide into its groups.
std::string SixWide(std::string s) {
  s.resize(6, ' ');
  return s;
}

}  // namespace

uint32_t EditStamp(App& app, uint32_t stamp, int row, int col, int fg, int bg, char mode,
                   std::string& exitKey) {
  const std::string t = StampToText(stamp, app.cfg.dateFormat);
  std::string date = t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2);
  std::string time = t.substr(8, 2) + t.substr(11, 2) + t.substr(14, 2);
  if (!StampHasDate(stamp)) {
    date.clear();
    time = "000000";
  }
  bool timeTaken = false;
  if (exitKey == "C") {
    const LocalTime now = app.clock.Now();
    time = TwoDigits(now.hour) + TwoDigits(now.minute) + TwoDigits(now.second);
    exitKey.clear();
    timeTaken = true;
  }

  const bool timeMode = mode == 'T';
  const std::string before = timeMode ? time : date;
  std::string text = before;
  int width = 6;
  app.con.SetColors(fg, bg);
  EditField(app, text, row, col, mode, width, ' ', exitKey);
  // A part left as it was keeps its stored bits: the text has a two-digit
  // year, so reading it back would move a 2080 stamp to 1980, and a stored
  // value outside the ranges would be capped.
  const bool edited = exitKey != "\x1b" && text != before;
  if (edited && timeMode) {
    CapGroup(text, 0, 23);
    CapGroup(text, 2, 59);
    CapGroup(text, 4, 59);
  }
  if (!edited) text = before;
  const uint32_t read = timeMode ? TextToStamp(SixWide(date) + SixWide(text), app.cfg.dateFormat)
                                 : TextToStamp(SixWide(text) + SixWide(time), app.cfg.dateFormat);
  constexpr uint32_t kDateBits = 0xFFFF, kTimeBits = 0xFFFF0000;
  if (!timeMode && edited) return read;  // a new date, with the time as shown
  if ((timeMode && edited) || timeTaken) return (stamp & kDateBits) | (read & kTimeBits);
  return stamp;
}

}  // namespace tav
