#include "browser/restore_screen.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "browser/record_screen.h"
#include "maintenance/progress.h"
#include "maintenance/restore_move.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "screen/boxes.h"
#include "userfile/scan.h"
#include "userfile/user_store.h"

namespace tav {

namespace {

constexpr int16_t kTagged = 4;

std::string PurgedUsersPath(const UserStore& s) { return s.base + ".PRG"; }
std::string UserFilePath(const UserStore& s) { return s.base + ".BBS"; }

// The tags an earlier restore left in the purged-users file now in view.
// Counted in 64 bits: the last record may be the largest position there is,
// and every record may be tagged.
int32_t CountTags(const UserStore& s) {
  int64_t tags = 0;
  RecordScan scan(s);
  for (int64_t n = 0; n <= s.highestRecord; ++n)
    if (scan.Read(int32_t(n)).Status() == kTagged) ++tags;
  return int32_t(std::min<int64_t>(tags, std::numeric_limits<int32_t>::max()));
}

// A purged-users file whose first record declares a length below 460
// bytes, in words that fit the message box.
std::string UnusablePurgedFileText(const UserStore& s) {
  const std::string path = PurgedUsersPath(s);
  int recLen20 = 0;
  if (std::optional<fs::File> f = fs::File::TryOpen(path, fs::Mode::kRead)) {
    uint8_t first[UserRecord::kSize];
    if (f->ReadAt(0, first, sizeof first) == sizeof first)
      recLen20 = first[UserRecord::kRecLen20Off];
  }
  const std::string name = path.substr(path.find_last_of("\\/:") + 1);
  return "Bad record length " + std::to_string(recLen20 * 20) + " in purged users file " + name;
}

// What the message box says when the move did not run. Every refusal left
// the files as they were, tags included.
std::string RefusalText(const UserStore& s, const maint::RestoreResult& r) {
  switch (*r.refused) {
    case maint::Refusal::kNodeActive:
      return "Active File Found!  Restore Later...";
    case maint::Refusal::kBusy:
      return maint::BusyText(UserFilePath(s));
    case maint::Refusal::kUserFileIncomplete:
      return "User file busy!  Restore Later...";
    case maint::Refusal::kUserFileMissing:
      return UserFilePath(s) + " not found!";
    case maint::Refusal::kNoPurgedUsers:
      return PurgedUsersPath(s) + " file not found!";
    case maint::Refusal::kPurgedFileUnusable:
      return UnusablePurgedFileText(s);
    case maint::Refusal::kTerminated:
      return "";  // the session is ending anyway
    default:
      return "Users not restored!";
  }
}

// Back to the user file at the position restore mode came from.
void LeaveRestoreMode(App& app) {
  UserStore& s = app.store;
  s.restoreMode = false;
  app.browser.legendGreyed = false;
  s.userPath = UserFilePath(s);
  s.fileId.reset();  // another file is in view now
  s.highestRecord = CountRecords(s, s.userPath);
  s.currentRecord = std::clamp(app.browser.restoreReturnRecord, 0, s.highestRecord);
  ReadRecord(s, s.currentRecord);
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
}

}  // namespace

CommandResult EnterRestoreMode(App& app) {
  UserStore& s = app.store;
  if (PromptBox(app, PromptCode::kRestore) != "Y") {
    RepaintUnderBoxes(app);
    return CommandResult::Declined();
  }
  app.con.SetColors(app.colors.brightWhite, app.colors.stripBg);
  app.con.PrintAt(14, 31, " Reading Purged Users. ");
  app.con.Flush();  // shown while the purged-users file is read
  WriteIfModified(s);
  s.tagCount = 0;

  const std::string purged = PurgedUsersPath(s);
  const maint::PurgedFileInfo info = maint::InspectPurgedFile(purged);
  if (info.kind != maint::PurgedFileInfo::Kind::kUsable) {
    // Nothing to browse: restore mode is not entered.
    ShowMessage(app,
                info.kind == maint::PurgedFileInfo::Kind::kUnusable ? UnusablePurgedFileText(s)
                                                                    : purged + " file not found!",
                1, 3);
    RepaintUnderBoxes(app);
    return CommandResult::Ran();
  }

  app.browser.restoreReturnRecord = s.currentRecord;
  s.restoreMode = true;
  SortOff(s);  // the purged-users file is shown in file order
  s.userPath = purged;
  s.fileId.reset();  // another file is in view now
  s.highestRecord = CountRecords(s, s.userPath);
  s.tagCount = CountTags(s);
  s.currentRecord = 0;
  ReadRecord(s, 0);
  app.browser.legendGreyed = false;  // the legend is painted anew and greyed again
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  return CommandResult::Ran();
}

CommandResult EndRestoreMode(App& app) {
  UserStore& s = app.store;
  WriteIfModified(s);
  if (s.tagCount > 0 && PromptBox(app, PromptCode::kMoveTagged) == "Y") {
    app.con.Flush();  // the question has gone while the records move
    maint::RestoreInput in;
    in.base = s.base;
    in.systemPath = app.host.systemPath;
    in.clock = &app.clock;
    // From the append to the replace of the purged-users file no signal may
    // end the process; one that arrives meanwhile ends the session after.
    in.holdSignals = [] { return std::make_shared<sig::HoldTermination>(); };
    maint::SilentProgress progress;
    const maint::RestoreResult r = maint::MoveTaggedUsers(in, progress);
    if (r.refused) {
      const std::string text = RefusalText(s, r);
      if (!text.empty()) ShowMessage(app, text, 1, 3);
    } else {
      s.tagCount = 0;
    }
  }
  LeaveRestoreMode(app);
  return CommandResult::Ran();
}

}  // namespace tav
