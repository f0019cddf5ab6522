#pragma once
// The scrolling list of access classes that the purge settings and the key
// settings screens share: up to 12 visible rows over the class table, a
// highlighted class and the first visible one, moved by the list keys and
// the classes' hot letters.
#include <string>
#include <vector>

#include "startup/host_tables.h"

namespace tav {

struct ClassCopy {
  std::string name;  // 9 columns, blank-padded
  char hot = ' ';    // upper case
};

struct ClassWindow {
  static constexpr int kPage = 12;   // visible rows at most
  static constexpr int kSlots = 49;  // class slots of the settings record

  explicit ClassWindow(const HostTables& tables);

  void Home() { sel = top = 0; }
  void End() {
    sel = count - 1;
    top = count - rows;
  }
  // Home, End, wrapping Up/Down with one-row scrolling, PgUp/PgDn (only
  // with more classes than rows) and the hot letters. False for any other
  // key, and for PgUp/PgDn when they do not apply.
  bool Move(const std::string& key);

  std::vector<ClassCopy> classes;
  int count = 0;  // classes shown
  int rows = 0;   // visible class rows
  int sel = 0;    // highlighted class
  int top = 0;    // first visible class
};

}  // namespace tav
