#pragma once
// The S command: the one-line search menu over the description pane, the
// scan for a piece of text in one of five fields, and NeXt.
#include <cstdint>
#include <string>
#include <string_view>

#include "browser/app.h"
#include "userfile/user_record.h"

namespace tav {

// Values of app.browser.searchField.
enum SearchField : int {
  kSearchNone = 0,
  kSearchCity = 1,
  kSearchDesc = 2,
  kSearchName = 3,      // Name or Alias
  kSearchPhone = 4,     // Phone or DataPhone
  kSearchPassword = 5,  // the stored Password
};

// The menu items in screen order.
enum SearchItem : int {
  kItemCity = 0,
  kItemDesc,
  kItemName,
  kItemNext,
  kItemPhone,
  kItemPassword,
  kSearchItemCount
};

// Draws one item from its column on row 18, highlighted or not.
void PaintSearchItem(App& app, int item, bool highlighted);

// True when the upper-cased `pattern` (already upper-cased by the caller)
// occurs in the upper-cased field text. Letters a-z are compared without
// regard to case; every other byte, the NUL padding included, as it is.
bool ContainsUpper(std::string_view field, std::string_view upperPattern);

// True when the record matches on the fields of `field`. `description` is
// the record's description text (used by kSearchDesc only).
bool RecordMatches(const UserRecord& rec, int field, std::string_view upperPattern,
                   std::string_view description);

// How a scan ended.
struct ScanResult {
  enum Outcome { kFound, kNotFound, kStopped } outcome = kNotFound;
  int32_t record = -1;  // the match when kFound
};

// Scans the current view from record `from` to highestRecord for the first
// record that matches. Once every 1,000 records it checks for a pending key
// (without sleeping); a pending key is read, discarded and stops the scan.
// The record counter at (14, 45) is drawn at the first check, then at most
// once per 100 ms of app.clock, and after the last record. Leaves the record
// buffer alone.
ScanResult ScanForMatch(App& app, int field, std::string_view text, int32_t from);

// The search dialog: returns the record number to show (currentRecord when
// nothing was found, the scan was stopped or the menu was left). Writes a
// modified record first. Keeps searchText and searchField in app.browser.
int32_t SearchDialog(App& app, int32_t currentRecord);

// The S command of the record screen: the dialog, then the repaints (the
// pane title, rows 13-16, and either the found record or the description
// pane; in restore mode the restore banner instead of the description).
void SearchCommand(App& app);

}  // namespace tav
