#pragma once
// The sort keys, one row each: the key's number (the sort order and the
// store hold it), the letter that selects it after /s and in the sort
// dialog, and the dialog's entry with the place of that letter in it. The
// command line, the dialog and the sort engine all read this table; adding
// a key is a row here and its key text in maintenance/sort_order.cpp.
#include <cstddef>

namespace tav {

enum SortKey : int {
  kNoSort = 0,
  kFirstName = 1,
  kLastName = 2,
  kAccessLevel = 3,
  kCity = 4,
  kPhone = 5,
  kDataPhone = 6,
  kFileArea = 7,
  kMsgArea = 8,
  kBirthDate = 9,
  kAlias = 10,
  kLastCall = 11,
  kCalls = 12,
  kDownloadKb = 13,
  kUploadKb = 14,
};

struct SortKeyRow {
  SortKey key;
  // Upper case or a digit or sign: after /s it selects the key, and in the
  // dialog it is the entry's hot letter (the two never differ).
  char letter;
  const char* label;  // the dialog's entry, 9 characters
  int hot;            // where `letter` stands in `label`
};

// Row n is key number n, in the dialog's order.
inline constexpr SortKeyRow kSortKeys[] = {
    {kNoSort, 'N', "No Sort  ", 0},     {kFirstName, '1', "1st  Name", 0},
    {kLastName, 'L', "Last Name", 0},   {kAccessLevel, 'A', "AccessLvl", 0},
    {kCity, 'C', "City     ", 0},       {kPhone, 'P', "Phone Num", 0},
    {kDataPhone, 'T', "DaTa  Num", 2},  {kFileArea, 'F', "File Area", 0},
    {kMsgArea, 'M', "Msg. Area", 0},    {kBirthDate, 'B', "DOB      ", 2},
    {kAlias, 'I', "AlIas    ", 2},      {kLastCall, 'S', "LaSt Call", 2},
    {kCalls, '#', "# Calls  ", 0},      {kDownloadKb, 'D', "DnLoad Kb", 0},
    {kUploadKb, 'U', "UpLoad Kb", 0},
};
inline constexpr int kSortKeyCount = int(sizeof kSortKeys / sizeof kSortKeys[0]);

// The key whose letter `c` is (callers upper-case first; 'N' is kNoSort),
// or -1 when no key has that letter.
int SortKeyOfLetter(char c);

}  // namespace tav
