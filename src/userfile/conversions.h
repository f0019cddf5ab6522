#pragma once
// Text forms of the user record's values: stamps, dates of birth, flag bytes,
// keys, text fields and the number-coded fields. Pure functions: none of them
// touches a file. All texts are CP437 bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "userfile/user_record.h"

namespace tav {

// Date formats of the configuration: 0 DD/MM/YY, 1 MM/DD/YY, 2 YY/MM/DD.
// Any other value is treated as 0.

// 16 characters: the 8-character date ("Unknown " when the day is 0) and
// "hh:mm:ss".
std::string StampToText(uint32_t stamp, int dateFormat);
// A stamp from 12 digits: day, month and two-digit year in the order of the
// date format, then hhmmss. A group counts as the number formed by its
// leading digits (0 when it has none); missing groups count 0. An impossible
// date (day > 31, month > 12, or a zero day, month or year) gives no date.
uint32_t TextToStamp(std::string_view digits12, int dateFormat);
// 8 characters: "Unknown " when DobDay is 0, else the date in the date format.
std::string DobToText(const UserRecord& rec, int dateFormat);
// Eight characters, character k the yes-text when bit k-1 of the low byte is
// set, otherwise the no-text. yes and no are one character each.
std::string FlagsToText(unsigned value, std::string_view yes, std::string_view no);
// Inverse: bit k-1 is set when character k differs from the no-text.
unsigned TextToFlags(std::string_view text, std::string_view no);
// 32 characters: the key's label where its bit is set, CP437 0xF9 elsewhere.
std::string KeysToText(uint32_t keys);
// The label of key position 1..32: '1'..'8', then 'A'..'X'. '?' outside.
char KeyLabel(int position1to32);
// n in decimal with a leading zero, the last two digits ("07").
std::string TwoDigits(int n);

// A raw text field for display: the first NUL and every byte after it become
// blanks, so the result keeps the field's width.
std::string TextForDisplay(std::string_view raw);
// An edited value as stored: trailing blanks removed, cut to the width and
// NUL-padded to exactly `width` bytes.
std::string StoreText(std::string_view value, int width);

// Display tables of the number-coded fields.
std::string HelpLevelName(uint8_t helpLvl);      // "Novice"/"Regular"/"Expert"/""
std::string VideoModeText(const UserRecord& rec);  // 8 characters
std::string SexText(uint8_t sex);                  // 7 characters
std::string StatusMarker(int16_t status);          // 9 characters

// A record whose Priv is the sysop level.
bool IsSysop(const UserRecord& rec, uint16_t sysopLevel);
// The password is shown in clear only when the setting is on, Bits 0x40
// (stored encrypted) is clear and the record is not a sysop record.
bool PasswordVisible(const UserRecord& rec, bool showPassword, uint16_t sysopLevel);
// 16 characters: the password for display, or 16 asterisks.
std::string PasswordText(const UserRecord& rec, bool showPassword, uint16_t sysopLevel);

uint32_t LocalTimeToStamp(const LocalTime& t);
bool StampHasDate(uint32_t stamp);  // the day is not 0

// `digits` read in base `from` (characters that are not digits of that base,
// lower-case letters among them, are skipped) and written in base `to`
// (2..36, upper-case digits). "255",10,16 -> "FF"; 0 gives "0". It names the
// last-caller files of the nodes and the message-tag files.
std::string ConvertNumberBase(std::string_view digits, int from, int to);

// The one-line expiry setting shown on the record screen (29 characters when
// the demote class exists). className gives the class name for a level
// (empty when no class has it), as ClassName of the host tables.
std::string ExpirySummary(const UserRecord& rec, int dateFormat,
                          const std::function<std::string(uint16_t)>& className);

}  // namespace tav
