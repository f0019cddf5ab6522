#pragma once
// The I command: the user list view, 19 records a row each over the middle
// of the record screen, in four column pages.
#include <cstdint>
#include <string>
#include <vector>

#include "browser/app.h"
#include "userfile/user_record.h"

namespace tav {

// One record's values, cut to their column widths when the record enters
// the window, so page switches and bar moves read nothing from the file.
struct ListRow {
  std::string name;      // 28
  std::string city;      // 28
  std::string className; // 9
  uint16_t calls = 0;
  std::string alias;     // 21
  std::string firstCall; // 8
  std::string lastCall;  // 8
  std::string birthDate; // 8
  std::string phone;     // 15
  std::string msgArea;   // 12
  std::string filArea;   // 12
  int32_t upKb = 0;
  int32_t dnKb = 0;
  std::string protocol;  // 7
  std::string archiver;  // 7
  uint16_t credit = 0;
  uint16_t debit = 0;
  std::string expiration;  // 29
  int16_t status = 0;
};

// The cache behind the rows: rows[k] holds record top + k.
struct ListWindow {
  int32_t top = 0;
  int32_t bottom = -1;
  std::vector<ListRow> rows;
  int Rows() const { return int(bottom - top + 1); }
};

// The colours of the view, fixed per scheme.
struct ListColors {
  int fg, bg;      // ordinary row
  int hiFg, hiBg;  // highlighted row
  int gapBg;       // gaps between columns, header background
};
ListColors ListColorsFor(int scheme);

// The row values of one record.
ListRow MakeListRow(const App& app, const UserRecord& rec);

// How FillListWindow fills or moves the window (the mode letters of old).
enum class ListFill : char {
  kRefill = '~',
  kScrollUp = '+',
  kScrollDown = '-',
};

// Fills or moves the window:
//  kRefill: 19 rows from `requested` (fewer when the file is smaller),
//      moved up so that the window never passes highestRecord; every record
//      from top to bottom is read (one open of the user file).
//  kScrollUp, by one: rows move up and record bottom + 1 comes in at the
//      last row; top and bottom grow by one.
//  kScrollDown, by one: rows move down and record top - 1 comes in at
//      row 0; top and bottom shrink by one.
// Returns the new top.
int32_t FillListWindow(App& app, ListWindow& w, ListFill mode, int32_t requested = 0);

// Paints the header of the page on row 4, every row with its gap cells
// (cur's row highlighted) and the page indicator on row 24. Returns the
// screen row of cur.
int PaintListPage(App& app, const ListWindow& w, int page, int32_t cur, const ListColors& c);

// Repaints one screen row (5..23) of the page in the given colours; the gap
// cells are left as they are.
void PaintListRow(App& app, const ListWindow& w, int page, int screenRow, int fg, int bg);

// The modal view: opens on currentRecord, returns with the chosen record
// (Enter) or the one that was current (Esc) loaded and the record screen
// repainted.
void UserListView(App& app);

}  // namespace tav
