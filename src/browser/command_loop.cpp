#include "browser/command_loop.h"

#include <algorithm>
#include <limits>

#include "browser/access_password.h"
#include "browser/area_editor.h"
#include "browser/expiration.h"
#include "browser/field_edit_mode.h"
#include "browser/flags_editor.h"
#include "browser/keys_editor.h"
#include "browser/list_picker.h"
#include "browser/list_view.h"
#include "browser/menu.h"
#include "browser/search.h"
#include "help/help.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "screen/number_input.h"
#include "screen/record_values.h"
#include "startup/host_files.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

// Any position past the end: MoveTo clamps it to the last record the file
// holds at the moment of the move.
constexpr int64_t kLastRecord = std::numeric_limits<int64_t>::max();

int32_t Clamp(App& app, int64_t n) {
  int64_t hi = std::max<int64_t>(app.store.highestRecord, 0);
  return int32_t(std::clamp<int64_t>(n, 0, hi));
}

// A write-back found the user file cut below the record: nothing was
// written. Say so and show the last record the file still has.
void RecordNotSavedShrunk(App& app) {
  ShowMessage(app, "Record not saved: the user file has shrunk!", 1, 3);
  PaintRecordScreen(app, 0);  // the failed write may have left a menu or box up
  MoveTo(app, kLastRecord);
}

// Extended keys. The record was written back before this is called.
void HandleExtendedKey(App& app, int scan) {
  UserStore& s = app.store;
  const int64_t cur = s.currentRecord;
  switch (scan) {
    case key::kF1: ShowHelp(app); return;
    case key::kHome: MoveTo(app, 0); return;
    case key::kUp:
    case key::kLeft: MoveTo(app, cur - 1); return;
    case key::kPgUp: MoveTo(app, cur - 10); return;
    case key::kRight:
    case key::kDown: MoveTo(app, cur + 1); return;
    case key::kEnd: MoveTo(app, kLastRecord); return;
    case key::kPgDn: MoveTo(app, cur + 10); return;
    default: break;
  }
  // The rest changes the user file, which restore mode does not offer.
  if (s.restoreMode) return;
  switch (scan) {
    case key::kIns:
      if (!AppendRecord(app)) PaintRecordValues(app, 0);
      return;
    case key::kDel: ToggleDeleted(app); return;
    default:
      if (IsAltKeyScan(scan)) ToggleKeyByAltKey(app, scan);
      return;
  }
}

// Ordinary keys of normal mode only. Returns true when the key was consumed
// (the both-modes table is then skipped).
bool HandleNormalModeKey(App& app, char k) {
  switch (k) {
    case 27:  // Esc: the menu bar
      WriteIfModified(app.store);
      MainMenu(app);
      return true;
    case 'D': ToggleDeleted(app); return false;
    case 'N': {
      uint8_t nulls = app.store.rec.Nulls();
      if (EditByte(app, nulls, 5, 71)) app.store.rec.SetNulls(nulls);
      return false;
    }
    case 'P': TogglePermanent(app); return false;
    case 'A': {
      UserRecord& rec = app.store.rec;
      rec.SetPriv(AccessClassPicker(app, rec.Priv(), kAccessRecordMode));
      return false;
    }
    case 'C': app.store.rec.SetFilComp(ArchiverPicker(app, app.store.rec.FilComp())); return false;
    case 'H': app.store.rec.SetHelpLvl(HelpLevelPicker(app, app.store.rec.HelpLvl())); return false;
    case 'L': app.store.rec.SetLang(LanguagePicker(app, app.store.rec.Lang())); return false;
    case 'T': app.store.rec.SetFilTran(ProtocolPicker(app, app.store.rec.FilTran())); return false;
    case 'V': app.store.rec.SetVidMode(VideoModePicker(app, app.store.rec.VidMode())); return false;
    case 'W': PasswordEditor(app); return false;
    case 'X': ExpirationEditor(app); return false;
    case 'E': FieldEditMode(app); return false;
    case 'F': FlagsEditor(app); return false;
    case 'K': KeysEditor(app); return false;
    case 'R': AreaEditor(app); return false;
    // The maintenance operations are the same ones the File and Global
    // pull-downs start (app.menuActions); an empty hook does nothing. Each
    // scans the file through the record buffer, so a changed record goes
    // out first.
    case 16:   // Ctrl-P
    case '|': {
      WriteIfModified(app.store);
      const auto& purge = app.menuActions.packUserFile;
      if (purge && purge(app) == 0) PaintRecordValues(app, 0);
      return false;
    }
    case 18: {  // Ctrl-R: restore mode
      WriteIfModified(app.store);
      const auto& restore = app.menuActions.restoreUsers;
      if (restore) restore(app);
      return false;
    }
    case 19: {  // Ctrl-S: sort
      WriteIfModified(app.store);
      const auto& sort = app.menuActions.sortUserFile;
      if (sort) {
        sort(app);
        PaintRecordValues(app, 0);
      }
      return false;
    }
    default: return false;
  }
}

// Ordinary keys of both modes.
void HandleCommonKey(App& app, char k) {
  UserStore& s = app.store;
  switch (k) {
    case 27:
      // Esc of restore mode ends it (EndRestoreMode) once that lands.
      return;
    case ' ':
      if (s.restoreMode) ToggleTag(app);
      return;
    case '1': MoveTo(app, 0); return;
    case '=': ToggleShowPasswordOnRecordScreen(app); return;
    case 'G': GotoRecord(app); return;
    case 'J': MoveTo(app, kLastRecord); return;
    case 'I': UserListView(app); return;
    case 'S': SearchCommand(app); return;
    default: return;
  }
}

}  // namespace

void MoveTo(App& app, int64_t n) {
  UserStore& s = app.store;
  WriteIfModified(app.store);
  RefreshCount(s);  // the BBS may have added or cut records meanwhile
  s.currentRecord = Clamp(app, n);
  ReadRecord(s, s.currentRecord);
  PaintRecordValues(app, 0);
}

// A write-back refused anywhere below (the file shrank) ends up here.
void HandleCommandKey(App& app, const std::string& keyValue) try {
  if (keyValue.empty()) return;
  if (key::IsExt(keyValue)) {
    WriteIfModified(app.store);  // whatever the key
    HandleExtendedKey(app, key::ScanOf(keyValue));
    return;
  }
  if (keyValue.size() != 1) return;
  char k = UpperChar(keyValue[0]);
  if (!app.store.restoreMode && HandleNormalModeKey(app, k)) return;
  HandleCommonKey(app, k);
} catch (const RecordNotSaved&) {
  RecordNotSavedShrunk(app);
}

void CommandLoop(App& app) {
  while (!app.browser.quit) HandleCommandKey(app, GetKey(app));
}

void GotoRecord(App& app) {
  UserStore& s = app.store;
  PromptBox(app, 'G');
  const ColorScheme& c = app.colors;
  app.con.SetColors(c.brightWhite, IsMono(app) ? 0 : c.red);
  int32_t v = 0;
  EditLong(app, v, 14, 47, 6);
  const int64_t shown = int64_t(v);
  RefreshCount(s);  // records the BBS added can be reached at once
  bool move = shown != int64_t(s.currentRecord) + 1 && shown >= 1 &&
              shown <= int64_t(s.highestRecord) + 1;
  if (move) {
    WriteIfModified(app.store);
    s.currentRecord = int32_t(shown - 1);
    ReadRecord(s, s.currentRecord);
  }
  RepaintUnderBoxes(app);
  if (move) PaintRecordValues(app, 0);
}

bool AppendRecord(App& app) {
  if (PromptBox(app, 'A') != "Y") return true;
  WriteIfModified(app.store);
  PromptBox(app, 'U');
  app.con.Flush();  // the status box shows while the file is scanned
  NewRecordDefaults d;
  d.msgArea = app.host.newUserMsgArea;
  d.filArea = app.host.newUserFileArea;
  d.priv = app.host.newUserPriv;
  d.classWord = ClassWordOf(app.tables, d.priv, 0);
  if (!AppendNewRecord(app.store, d, app.clock))
    ShowMessage(app, "Record not added: the user file is being written!", 1, 3);
  RepaintUnderBoxes(app);
  return false;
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
  ToggleTagData(app.store);  // writes the record at once
  PaintStatusMarker(app);
}

void ToggleShowPasswordOnRecordScreen(App& app) {
  app.cfg.showPassword = !app.cfg.showPassword;
  SetValueColors(app);
  app.con.PrintAt(4, 49,
                  PasswordText(app.store.rec, app.cfg.showPassword, app.tables.sysopLevel));
}

}  // namespace tav
