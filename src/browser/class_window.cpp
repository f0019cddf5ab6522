/*
 * Holds a copy of the access classes and works out which one is highlighted and which part of the
 * list is visible. Move changes both together, so that the highlight stays inside the visible
 * rows; drawing is left to the caller.
 */
#include "browser/class_window.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "screen/draw_util.h"
#include "screen/input.h"

namespace tav {

ClassWindow::ClassWindow(const HostTables& tables) {
  const auto& table = tables.classTable;
  const size_t n = std::min(table.size(), size_t(kSlots));
  for (size_t i = 0; i < n; ++i)
    classes.push_back({FitWidth(table[i].name, 9), UpperChar(char(table[i].hotKey))});
  count = int(classes.size());
  rows = std::min(count, kPage);
}

bool ClassWindow::Move(const std::string& k) {
  const int last = count - 1;
  switch (key::ScanOf(k)) {
    case key::kHome:
      Home();
      return true;
    case key::kEnd:
      End();
      return true;
    case key::kUp:
      if (sel == 0)
        End();
      else if (--sel < top)
        top = sel;
      return true;
    case key::kDown:
      if (sel == last)
        Home();
      else if (++sel > top + rows - 1)
        top = sel - rows + 1;
      return true;
    case key::kPgUp:
      if (count <= kPage) return false;
      if (top >= kPage) {
        sel -= kPage;
        top -= kPage;
      } else {
        Home();
      }
      return true;
    case key::kPgDn:
      if (count <= kPage) return false;
      // Pages only if a full page still follows. With 30 classes, top 6 goes to 18, the last full
      // page; top 7 would leave a gap, so it jumps to the end.
      if (top + kPage <= last - (kPage - 1)) {
        sel += kPage;
        top += kPage;
      } else {
        End();
      }
      return true;
    default:
      break;
  }
  const char ch = KeyChar(k);
  if (!ch) return false;
  // The first class with the letter wins; a later one sharing it is reached with the arrows.
  for (int i = 0; i < count; ++i) {
    if (classes[size_t(i)].hot != ch) continue;
    sel = i;
    if (i < top)
      top = i < kPage - 1 ? 0 : i;
    else if (i > top + rows - 1)
      top = i - rows + 1;
    return true;
  }
  return false;
}

}  // namespace tav
