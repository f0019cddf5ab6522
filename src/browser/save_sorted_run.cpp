#include "browser/save_sorted_run.h"

#include <optional>
#include <string>
#include <string_view>

#include "browser/record_screen.h"
#include "maintenance/node_check.h"
#include "maintenance/save_sorted.h"
#include "platform/files.h"
#include "screen/boxes.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

// The record now at the current position, and what the boxes covered. The
// save runs from the Global pull-down: rows 2-5 lie under the menu bar and
// are painted when the menus close; the pull-down is drawn again by its loop.
void ShowCurrentRecord(App& app) {
  UserStore& s = app.store;
  RefreshCount(s);
  ReadRecord(s, s.currentRecord);
  PaintRecordScreen(app, Region::kUnderBoxes);
  PaintRecordValues(app, Region::kRows6Down);
}

void UserFileMissing(App& app, const std::string& path) {
  ShowMessage(app, path + " NOT Found! ", 1, 3);
}

// The view goes back to file order: what it showed is not what the file
// holds after a save that did not happen.
void SaveLater(App& app, const char* text = kSaveSortedLaterText) {
  ShowMessage(app, text, 1, 3);
  SortOff(app.store);
  ShowCurrentRecord(app);
}

// True when the order was built on another file than the one now under the
// user file's name (another run replaced it since): its record numbers name
// other users there.
bool OrderOfAnotherFile(const UserStore& s, const std::string& userPath) {
  if (!s.fileId) return false;  // nothing read yet: no file to tell apart
  std::optional<fs::File> f = fs::File::TryOpen(userPath, fs::Mode::kRead);
  return !f || f->Id() != *s.fileId;
}

}  // namespace

bool SaveSorted(App& app) {
  UserStore& s = app.store;
  const std::string userPath = s.base + ".BBS";
  // Refused before any file is opened and before the status box shows.
  if (!fs::FileExists(userPath)) {
    UserFileMissing(app, userPath);
    return false;
  }
  // The file is rewritten from disk, and every way out reads the record
  // again: an edit still in the buffer goes first.
  WriteIfModified(s);
  // The write-back, like the count below, switches off an order whose file
  // was replaced.
  if (s.sortPrimary <= 0 || OrderOfAnotherFile(s, userPath)) {
    SaveLater(app, kSortAgainText);
    return false;
  }
  if (maint::NodeOnLine(app.host.systemPath)) {
    SaveLater(app);
    return false;
  }
  PromptBox(app, PromptCode::kSavingSorted);
  app.con.Flush();  // the status box shows while the file is written
  // The order follows the file's length: records appended since the sort
  // join it at the end, records the file lost leave it.
  RefreshCount(s);
  if (s.sortPrimary <= 0) {
    SaveLater(app, kSortAgainText);
    return false;
  }
  maint::RefusalNote note;
  maint::SaveSortedRequest q = maint::SaveSortedRequestFor(s, app.host.systemPath);
  q.clock = &app.clock;  // a record the BBS is writing at the start is waited for
  const maint::SaveSortedResult r = maint::SaveSorted(q, note);
  if (r.ran()) {
    SortOff(s);
    ShowCurrentRecord(app);
    return true;
  }
  switch (*r.refused) {
    case maint::Refusal::kNodeActive:
    case maint::Refusal::kUserFileChanged:
      SaveLater(app);
      return false;
    case maint::Refusal::kBusy:
      ShowMessage(app, maint::BusyText(note.detail()), 1, 3);
      ShowCurrentRecord(app);
      return false;
    case maint::Refusal::kUserFileMissing:
      // Gone between the look and the open: there is no record to read.
      UserFileMissing(app, userPath);
      RepaintUnderBoxes(app);
      return false;
    default:
      // A termination signal: nothing was changed, and the session ends at
      // the next key wait.
      RepaintUnderBoxes(app);
      return false;
  }
}

}  // namespace tav
