/*
 * Converts the coded numbers and fixed-width fields of a user record to screen text, and edited
 * text back to stored form. A stamp keeps its date in the low 16 bits and its time in the high 16;
 * StampToText unpacks it, while TextToStamp parses digits and leaves the packing to
 * LocalTimeToStamp. Widths matter throughout: short results are filled with blanks so that columns
 * line up, and ExpirySummary cuts the date out of StampToText's result by position. Nothing is
 * kept between calls, so they may come in any order.
 */
#include "userfile/conversions.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/errors.h"

namespace tav {
namespace {

// Day, month and two-digit year joined by "/" in the configured order.
std::string JoinDate(int day, int month, int year, int dateFormat) {
  std::string d = TwoDigits(day), m = TwoDigits(month), y = TwoDigits(year);
  switch (dateFormat) {
    case 1: return m + "/" + d + "/" + y;
    case 2: return y + "/" + m + "/" + d;
    default: return d + "/" + m + "/" + y;
  }
}

// The number formed by the leading digits of a two-character group.
int GroupValue(std::string_view text, size_t pos) {
  // Parsing stops at the first non-digit without failing: "7x" gives 7, "x7" gives 0, and a group
  // past the end of the text gives 0.
  int v = 0;
  for (size_t i = pos; i < pos + 2 && i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  return v;
}

char First(std::string_view s) { return s.empty() ? ' ' : s[0]; }

}  // namespace

std::string TwoDigits(int n) {
  // The remainder is taken first, so abs sees only -99..99 and cannot overflow even for the lowest
  // int. 1995 gives "95".
  int v = std::abs(n % 100);
  char buf[3] = {char('0' + v / 10), char('0' + v % 10), 0};
  return buf;
}

std::string StampToText(uint32_t stamp, int dateFormat) {
  unsigned date = stamp & 0xFFFF, time = stamp >> 16;
  // The date word holds years since 1980 from bit 9, the month from bit 5 and the day in bits
  // 0..4: 0x1E61 is 15, 3, 1, so 1 March 1995.
  int year = int((date & 0xFE00) / 512 + 1980);
  int month = int((date & 0x1E0) / 32);
  int day = int(date & 0x1F);
  int hour = int((time & 0xF800) / 2048);
  int minute = int((time & 0x7E0) / 32);
  int second = int((time & 0x1F) * 2);
  std::string text = day == 0 ? std::string("Unknown ") : JoinDate(day, month, year, dateFormat);
  return text + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

uint32_t TextToStamp(std::string_view digits12, int dateFormat) {
  int a = GroupValue(digits12, 0), b = GroupValue(digits12, 2), c = GroupValue(digits12, 4);
  int day, month, yy;
  switch (dateFormat) {
    case 1: month = a; day = b; yy = c; break;
    case 2: yy = a; month = b; day = c; break;
    default: day = a; month = b; yy = c; break;
  }
  int hour = GroupValue(digits12, 6), minute = GroupValue(digits12, 8),
      second = GroupValue(digits12, 10);
  // Year 80 with month and day 0 packs to a date word of 0, which StampHasDate reports as no date.
  // The time digits are still stored.
  if (day > 31 || month > 12 || day == 0 || month == 0 || yy == 0) {
    day = 0;
    month = 0;
    yy = 80;
  }
  // 80..99 become 1980..1999 and 1..79 become 2001..2079, so the year never falls below the
  // stamp's base of 1980.
  const int year = yy < 80 ? 2000 + yy : 1900 + yy;
  return LocalTimeToStamp({year, month, day, hour, minute, second});
}

std::string DobToText(const UserRecord& rec, int dateFormat) {
  if (rec.DobDay() == 0) return "Unknown ";
  return JoinDate(rec.DobDay(), rec.DobMonth(), rec.DobYear(), dateFormat);
}

std::string FlagsToText(unsigned value, std::string_view yes, std::string_view no) {
  std::string out(8, ' ');
  // The lowest bit comes first: 5 with "X" and "-" gives "X-X-----".
  for (int k = 0; k < 8; ++k) out[size_t(k)] = (value >> k) & 1 ? First(yes) : First(no);
  return out;
}

unsigned TextToFlags(std::string_view text, std::string_view no) {
  unsigned v = 0;
  for (size_t k = 0; k < 8 && k < text.size(); ++k)
    if (text[k] != First(no)) v |= 1u << k;
  return v;
}

char KeyLabel(int position1to32) {
  if (position1to32 >= 1 && position1to32 <= 8) return char('0' + position1to32);
  // 56 + 9 is 65, 'A', and 56 + 32 is 88, 'X'.
  if (position1to32 >= 9 && position1to32 <= 32) return char(56 + position1to32);
  return '?';
}

std::string KeysToText(uint32_t keys) {
  static const std::string kClear = "∙"_cp;
  std::string out;
  // The low byte goes first, so position p stands for bit p - 1. The "1" is only a mark that the
  // next loop replaces with the label: keys 0x101 show '1' at position 1 and 'A' at position 9.
  for (int b = 0; b < 4; ++b) out += FlagsToText((keys >> (8 * b)) & 0xFF, "1", kClear);
  for (int p = 1; p <= 32; ++p)
    if (out[size_t(p - 1)] == '1') out[size_t(p - 1)] = KeyLabel(p);
  return out;
}

std::string TextForDisplay(std::string_view raw) {
  std::string out(raw);
  size_t nul = out.find('\0');
  if (nul != std::string::npos) out.replace(nul, std::string::npos, out.size() - nul, ' ');
  return out;
}

std::string StoreText(std::string_view value, int width) {
  // Blanks are trimmed before the cut, so a cut value can still end in one: "AB CD" at width 3 is
  // stored as "AB ". A value that fills the width has no NUL behind it. The width must not be
  // negative.
  size_t end = value.find_last_not_of(' ');
  value = end == std::string_view::npos ? std::string_view() : value.substr(0, end + 1);
  std::string out(value.substr(0, size_t(width)));
  out.resize(size_t(width), '\0');
  return out;
}

std::string HelpLevelName(uint8_t helpLvl) {
  switch (helpLvl) {
    case 6: return "Novice";
    case 4: return "Regular";
    case 2: return "Expert";
    default: return "";
  }
}

std::string VideoModeText(const UserRecord& rec) {
  switch (rec.VidMode()) {
    case 0: return "TTY     ";
    case 1: return rec.Bits() & 0x80 ? "Rip     " : "ANSI    ";
    default: return "Avatar  ";
  }
}

std::string SexText(uint8_t sex) {
  switch (sex) {
    case 0: return "Unknown";
    case 1: return "Male   ";
    case 2: return "Female ";
    default: return "       ";
  }
}

std::string StatusMarker(int16_t status) {
  // The status is compared as a whole, not bit by bit, so 3 gives blanks.
  switch (status) {
    case 1: return "  DELETED";
    case 2: return "PERMANENT";
    case 4: return " TAGGED! ";
    default: return "         ";
  }
}

bool IsSysop(const UserRecord& rec, uint16_t sysopLevel) { return rec.Priv() == sysopLevel; }

bool PasswordVisible(const UserRecord& rec, bool showPassword, uint16_t sysopLevel) {
  return showPassword && (rec.Bits() & 0x40) == 0 && !IsSysop(rec, sysopLevel);
}

std::string PasswordText(const UserRecord& rec, bool showPassword, uint16_t sysopLevel) {
  if (!PasswordVisible(rec, showPassword, sysopLevel)) return std::string(16, '*');
  return TextForDisplay(rec.Password());
}

uint32_t LocalTimeToStamp(const LocalTime& t) {
  // Fields are not range-checked here; a month of 16 would carry into the year. The masks keep
  // each half within its 16 bits. Seconds are halved, so 13:45:31 reads back as 13:45:30.
  uint32_t date = uint32_t((t.year - 1980) * 512 + t.month * 32 + t.day) & 0xFFFF;
  uint32_t time = uint32_t(t.hour * 2048 + t.minute * 32 + t.second / 2) & 0xFFFF;
  return date | time << 16;
}

bool StampHasDate(uint32_t stamp) { return (stamp & 0x1F) != 0; }

std::string ExpirySummary(const UserRecord& rec, int dateFormat,
                          const std::function<std::string(uint16_t)>& className) {
  auto minutes = [&] {
    // Only shown when the count is above 0, so there is never a sign.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%7ld", static_cast<long>(rec.ExpireMinutes()));
    return std::string(buf) + "m";
  };
  auto name = [&] {
    // An empty className is allowed and gives no name. An empty name stays unpadded, which leaves
    // the line at 20 characters instead of 29.
    std::string n = className ? className(rec.ExpireClass()) : std::string();
    if (!n.empty() && n.size() < 9) n.resize(9, ' ');
    return n;
  };
  std::string date = StampToText(rec.ExpireDate(), dateFormat).substr(0, 8);
  bool hasDate = StampHasDate(rec.ExpireDate());
  bool hasMinutes = rec.ExpireMinutes() > 0;
  // Each accepted value pairs a trigger (1 date, 2 minutes) with an action (4 demote, 8 hang up),
  // as in 6 = 2 + 4. Other values, or a trigger whose date or minutes are not set, fall through to
  // "None".
  switch (rec.ExpireFlags()) {
    case 5:
      if (hasDate) return date + " > Demote > " + name();
      break;
    case 6:
      if (hasMinutes) return minutes() + " > Demote > " + name();
      break;
    case 9:
      if (hasDate) return date + " > Hangup" + std::string(12, ' ');
      break;
    case 10:
      if (hasMinutes) return minutes() + " > Hangup" + std::string(12, ' ');
      break;
    default:
      break;
  }
  return "None" + std::string(25, ' ');
}

namespace {
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
}  // namespace

std::string ConvertNumberBase(std::string_view digits, int from, int to) {
  // Base 0 would divide by zero, base 1 would never bring a nonzero value down to 0, and a base
  // above 36 would index past kDigits.
  if (from < 2 || from > 36 || to < 2 || to > 36)
    Throw(Fail::kInternal, "number base out of range");
  // Unsigned, so a text too long for 32 bits wraps instead of overflowing.
  uint32_t value = 0;
  const std::string_view alphabet = kDigits.substr(0, size_t(from));
  for (char c : digits) {
    size_t d = alphabet.find(c);
    if (d == std::string_view::npos) continue;
    value = value * uint32_t(from) + uint32_t(d);
  }
  std::string out;
  // Digits come out lowest first, so each goes in front: "1F" from 16 to 10 is 31, giving '1',
  // then "31". The body runs at least once, so text without valid digits gives "0".
  do {
    out.insert(out.begin(), kDigits[value % uint32_t(to)]);
    value /= uint32_t(to);
  } while (value != 0);
  return out;
}

}  // namespace tav
