#include "browser/command_loop.h"

#include <algorithm>
#include <limits>

#include "browser/commands.h"
#include "browser/record_form.h"
#include "browser/record_screen.h"
#include "help/help.h"
#include "maintenance/progress.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "screen/number_input.h"
#include "startup/host_files.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {

namespace {

int32_t Clamp(App& app, int64_t n) {
  int64_t hi = std::max<int64_t>(app.store.highestRecord, 0);
  return int32_t(std::clamp<int64_t>(n, 0, hi));
}

// A write-back wrote nothing: the user file was cut below the record, or
// the user is no longer in it. Say so and show the file as it is now: its
// last record, or the current position.
std::string NotSavedText(const RecordNotSaved& refused) {
  switch (refused.why()) {
    case RecordNotSaved::Why::kShrunk: return "Record not saved: the user file has shrunk!";
    case RecordNotSaved::Why::kUserGone: return "Record not saved: the user was moved or purged!";
    case RecordNotSaved::Why::kBusy: break;
  }
  return maint::BusyText(refused.what());
}

void RecordNotSavedShown(App& app, const RecordNotSaved& refused) {
  const RecordNotSaved::Why why = refused.why();
  ShowMessage(app, NotSavedText(refused), 1, 3);
  app.browser.legendGreyed = false;      // the legend is painted anew
  PaintRecordScreen(app, Region::kAll);  // the failed write may have left a menu or box up
  MoveTo(app, why == RecordNotSaved::Why::kShrunk ? kPastLastRecord : app.store.currentRecord);
}

}  // namespace

bool WriteBackFollowedUser(App& app) {
  if (WriteIfModified(app.store) != WriteBack::kFollowed) return false;
  PaintRecordValues(app, Region::kAll);
  return true;
}

void HelpCommand(App& app) {
  app.browser.legendGreyed = false;
  if (!ShowHelp(app, app.startup.helpPath)) return;
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
}

void MoveTo(App& app, int64_t n) {
  UserStore& s = app.store;
  if (WriteBackFollowedUser(app)) return;
  RefreshCount(s);  // the BBS may have added or cut records meanwhile
  s.currentRecord = Clamp(app, n);
  ReadRecord(s, s.currentRecord);
  PaintRecordValues(app, Region::kAll);
}

// A write-back refused anywhere below ends up here.
CommandResult HandleCommandKey(App& app, const std::string& keyValue) try {
  int code = 0;
  if (key::IsExt(keyValue)) {
    // Whatever the key; one that found its user elsewhere does no more.
    if (WriteBackFollowedUser(app)) return CommandResult::Ran();
    const int scan = key::ScanOf(keyValue);
    // The Alt keys edit the key string directly; restore mode does not
    // change the user file.
    if (!app.store.restoreMode && IsAltKeyScan(scan)) {
      ToggleKeyByAltKey(app, scan);
      return CommandResult::Ran();
    }
    code = ExtKey(scan);
  } else if (keyValue.size() == 1) {
    code = uint8_t(UpperChar(keyValue[0]));
  }
  const std::optional<Command> command = CommandForKey(code, app.store.restoreMode);
  if (!command) return CommandResult::Declined();
  const CommandResult result = RunCommand(app, *command);
  if (result.repaint()) PaintRecordValues(app, *result.repaint());
  return result;
} catch (const RecordNotSaved& refused) {
  RecordNotSavedShown(app, refused);
  return CommandResult::Ran();
}

void CommandLoop(App& app) {
  while (!HandleCommandKey(app, GetKey(app)).quit()) {
  }
}

void GotoRecord(App& app) {
  UserStore& s = app.store;
  PromptBox(app, PromptCode::kGoto);
  const ColorScheme& c = app.colors;
  app.con.SetColors(c.brightWhite, c.stripBg);
  int32_t v = 0;
  EditLong(app, v, 14, 47, 7);  // up to record 9,999,999
  const int64_t shown = int64_t(v);
  RefreshCount(s);  // records the BBS added can be reached at once
  bool move = shown != int64_t(s.currentRecord) + 1 && shown >= 1 &&
              shown <= int64_t(s.highestRecord) + 1;
  // A write-back that found its user elsewhere stays on that user.
  const bool followed = move && WriteIfModified(s) == WriteBack::kFollowed;
  if (move && !followed) {
    s.currentRecord = int32_t(shown - 1);
    ReadRecord(s, s.currentRecord);
  }
  RepaintUnderBoxes(app);
  if (move) PaintRecordValues(app, Region::kAll);
}

CommandResult AppendRecord(App& app) {
  if (PromptBox(app, PromptCode::kAppend) != "Y") return CommandResult::Declined();
  WriteIfModified(app.store);
  PromptBox(app, PromptCode::kUniqueLastRead);
  app.con.Flush();  // the status box shows while the file is scanned
  NewRecordDefaults d;
  d.msgArea = app.host.newUserMsgArea;
  d.filArea = app.host.newUserFileArea;
  d.priv = app.host.newUserPriv;
  d.classWord = ClassWordOf(app.tables, d.priv, 0);
  if (!AppendNewRecord(app.store, d, app.clock))
    ShowMessage(app, "Record not added: the user file is being written!", 1, 3);
  RepaintUnderBoxes(app);
  return CommandResult::Ran();
}

void ToggleDeleted(App& app) {
  switch (ToggleDeletedData(app.store, app.tables.sysopLevel)) {
    case ToggleResult::kRefusedSysop:
      ShowMessage(app, "TAV will not delete a Sysop record!", 1, 3);
      return;
    case ToggleResult::kRefusedPermanent:
      ShowMessage(app, "TAV will not delete a permanent record!", 1, 3);
      return;
    case ToggleResult::kChanged: PaintStatusMarker(app); return;
  }
}

void TogglePermanent(App& app) {
  TogglePermanentData(app.store);
  PaintStatusMarker(app);
}

void ToggleTag(App& app) {
  // Written at once; a user found elsewhere is shown at the new position.
  if (ToggleTagData(app.store) == WriteBack::kFollowed)
    PaintRecordValues(app, Region::kAll);
  else
    PaintStatusMarker(app);
}

void ToggleShowPasswordOnRecordScreen(App& app) {
  app.cfg.showPassword = !app.cfg.showPassword;
  const FieldCell at = FormFieldAt(UserRecord::kPasswordOff).Cell();
  SetValueColors(app);
  app.con.PrintAt(at.row, at.col,
                  PasswordText(app.store.rec, app.cfg.showPassword, app.tables.sysopLevel));
}

}  // namespace tav
