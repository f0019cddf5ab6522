#include "browser/save_sorted_run.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "browser/record_screen.h"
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

// True when the view has no order to save any more: the write-back, like a
// count, switches off an order whose file was replaced.
bool OrderOutOfDate(const UserStore& s, const std::string& userPath) {
  return s.sortPrimary <= 0 || OrderOfAnotherFile(s, userPath);
}

// The save on the record screen. Once the engine has found the user file
// and no node on line, the edit in the buffer is written back (the file is
// rewritten from disk, and every way out reads the record again), the view
// is looked at once more, and the status box shows while the file is
// written; the order follows the file's length (records appended since the
// sort join it at the end, records the file lost leave it).
class SaveProgress : public maint::Progress {
 public:
  SaveProgress(App& app, maint::SaveSortedRequest& request) : app_(app), request_(request) {}

  bool ChecksPassed() override {
    UserStore& s = app_.store;
    WriteIfModified(s);
    if (OrderOutOfDate(s, s.base + ".BBS")) return false;
    PromptBox(app_, PromptCode::kSavingSorted);
    app_.con.Flush();  // the status box shows while the file is written
    boxShown_ = true;
    RefreshCount(s);
    if (s.sortPrimary <= 0) return false;
    // The view's order goes to the save, which hands it back if refused:
    // a large file's order is held once while the file is written.
    maint::TakeSortOrder(s, request_);
    return true;
  }

  // Whether the status box was shown: a refusal before it has nothing of
  // it to repaint, and comes before the edit was written back.
  bool boxShown() const { return boxShown_; }

 private:
  App& app_;
  maint::SaveSortedRequest& request_;
  bool boxShown_ = false;
};

}  // namespace

CommandResult SaveSorted(App& app) {
  UserStore& s = app.store;
  const std::string userPath = s.base + ".BBS";
  // The order is filled in at the progress's check, not before.
  maint::SaveSortedRequest q;
  q.base = s.base;
  q.systemPath = app.host.systemPath;
  q.clock = &app.clock;  // a record the BBS is writing at the start is waited for
  SaveProgress progress(app, q);
  // The progress fills the order in at its check; the save then takes it
  // over rather than holding a copy, and a refusal hands it back.
  const maint::SaveSortedResult r = maint::SaveSorted(std::move(q), progress);
  if (!r.ran() && !q.order.empty()) maint::ReturnSortOrder(s, q);
  if (r.ran()) {
    SortOff(s);
    ShowCurrentRecord(app);
    return CommandResult::Ran();
  }
  switch (*r.refused) {
    case maint::Refusal::kCalledOff:
      SaveLater(app, kSortAgainText);
      return CommandResult::Declined();
    case maint::Refusal::kNodeActive:
      // Found at the engine's first look, before the status box: the edit
      // in the buffer still goes to the file, and an order of a replaced
      // file is told rather than the node.
      if (!progress.boxShown()) {
        WriteIfModified(s);
        SaveLater(app, OrderOutOfDate(s, userPath) ? kSortAgainText : kSaveSortedLaterText);
        return CommandResult::Declined();
      }
      [[fallthrough]];
    case maint::Refusal::kUserFileChanged:
      SaveLater(app);
      return CommandResult::Declined();
    case maint::Refusal::kBusy:
      ShowMessage(app, maint::BusyText(r.detail), 1, 3);
      ShowCurrentRecord(app);
      return CommandResult::Declined();
    case maint::Refusal::kUserFileMissing:
      UserFileMissing(app, userPath);
      // Gone between the look and the open: there is no record to read.
      if (progress.boxShown()) RepaintUnderBoxes(app);
      return CommandResult::Declined();
    default:
      // A termination signal: nothing was changed, and the session ends at
      // the next key wait.
      RepaintUnderBoxes(app);
      return CommandResult::Declined();
  }
}

}  // namespace tav
