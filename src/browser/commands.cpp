#include "browser/commands.h"

#include <algorithm>

#include "browser/access_password.h"
#include "browser/area_editor.h"
#include "browser/command_loop.h"
#include "browser/config_dialogs.h"
#include "browser/expiration.h"
#include "browser/field_edit_mode.h"
#include "browser/flags_editor.h"
#include "browser/key_settings.h"
#include "browser/keys_editor.h"
#include "browser/list_picker.h"
#include "browser/list_view.h"
#include "browser/purge_run.h"
#include "browser/purge_settings.h"
#include "browser/restore_mode.h"
#include "browser/save_sorted_run.h"
#include "browser/search.h"
#include "browser/sort_dialog.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "maintenance/global_keys.h"
#include "userfile/user_store.h"

namespace tav {

namespace {

std::string SortDirection(const App& app, int offset) {
  // The sort takes any non-zero byte as descending; the menu says so too.
  return app.cfg.bytes[size_t(offset)] != 0 ? "Descend   " : "Ascend    ";
}
std::string Sort1Direction(const App& app) {
  return SortDirection(app, ConfigSettings::kSort1Descending);
}
std::string Sort2Direction(const App& app) {
  return SortDirection(app, ConfigSettings::kSort2Descending);
}
bool PasswordShown(const App& app) { return app.cfg.showPassword; }
bool SoundOn(const App& app) { return app.cfg.soundOn(); }

constexpr int kCtrlP = 16, kCtrlR = 18, kCtrlS = 19, kEscKey = 27;
using key::kDel, key::kDown, key::kEnd, key::kF1, key::kHome, key::kIns, key::kLeft,
    key::kPgDn, key::kPgUp, key::kRight, key::kUp;
using enum Command;
using enum MenuPanel;

// A File row: a run that went through closes the menus, a declined one
// leaves the pull-down drawn again.
constexpr RowAfter kCloses{.closeWhenRan = true, .redraw = true};
// A Global row: the pull-down is drawn again after it, whatever happened.
constexpr RowAfter kRedraws{.redraw = true};

constexpr CommandSpec kCommands[] = {
    // The moves and look-ups work in both modes.
    {.command = kFirstRecord, .normalKeys = {ExtKey(kHome), '1'},
     .restoreKeys = {ExtKey(kHome), '1'}},
    {.command = kPreviousRecord, .normalKeys = {ExtKey(kUp), ExtKey(kLeft)},
     .restoreKeys = {ExtKey(kUp), ExtKey(kLeft)}},
    {.command = kPreviousPage, .normalKeys = {ExtKey(kPgUp)}, .restoreKeys = {ExtKey(kPgUp)}},
    {.command = kNextRecord, .normalKeys = {ExtKey(kRight), ExtKey(kDown)},
     .restoreKeys = {ExtKey(kRight), ExtKey(kDown)}},
    {.command = kNextPage, .normalKeys = {ExtKey(kPgDn)}, .restoreKeys = {ExtKey(kPgDn)}},
    {.command = kLastRecord, .normalKeys = {ExtKey(kEnd), 'J'},
     .restoreKeys = {ExtKey(kEnd), 'J'}},
    {.command = kGotoRecord, .normalKeys = {'G'}, .restoreKeys = {'G'}},
    {.command = kHelp, .normalKeys = {ExtKey(kF1)}, .restoreKeys = {ExtKey(kF1)}},
    {.command = kShowPassword, .normalKeys = {'='}, .restoreKeys = {'='}},
    {.command = kUserList, .normalKeys = {'I'}, .restoreKeys = {'I'}},
    {.command = kSearch, .normalKeys = {'S'}, .restoreKeys = {'S'}},

    // The record screen in normal mode.
    {.command = kMenu, .normalKeys = {kEscKey}},
    {.command = kAppend, .normalKeys = {ExtKey(kIns)}, .afterKey = Region::kAll,
     .afterRow = Region::kAll, .panel = kFile, .row = 5, .label = " Append Record  ", .hot = 1,
     .then = kCloses},
    {.command = kToggleDeleted, .normalKeys = {'D', ExtKey(kDel)}},
    {.command = kTogglePermanent, .normalKeys = {'P'}},
    {.command = kNulls, .normalKeys = {'N'}},
    {.command = kAccess, .normalKeys = {'A'}},
    {.command = kArchiver, .normalKeys = {'C'}},
    {.command = kHelpLevel, .normalKeys = {'H'}},
    {.command = kLanguage, .normalKeys = {'L'}},
    {.command = kProtocol, .normalKeys = {'T'}},
    {.command = kVideoMode, .normalKeys = {'V'}},
    {.command = kPassword, .normalKeys = {'W'}},
    {.command = kExpiration, .normalKeys = {'X'}},
    {.command = kFieldEdit, .normalKeys = {'E'}},
    {.command = kFlags, .normalKeys = {'F'}},
    {.command = kKeys, .normalKeys = {'K'}},
    {.command = kAreas, .normalKeys = {'R'}},

    // Restore mode.
    {.command = kToggleTag, .restoreKeys = {' '}},
    {.command = kEndRestore, .restoreKeys = {kEscKey}},

    // Maintenance: from a key the purge and the sort repaint every value, and
    // so does the purge from its row (the current record may be another one
    // now); the sort from its row repaints the values from row 6 down and
    // keeps its pull-down.
    {.command = kPurge, .normalKeys = {kCtrlP, '|'}, .afterKey = Region::kAll,
     .afterRow = Region::kAll, .panel = kFile, .row = 6, .label = " Pack User File ", .hot = 1,
     .then = kCloses},
    {.command = kRestoreMode, .normalKeys = {kCtrlR}, .panel = kFile, .row = 7,
     .label = " Restore a User ", .hot = 1, .then = kCloses},
    {.command = kSort, .normalKeys = {kCtrlS}, .afterKey = Region::kAll,
     .afterRow = Region::kRows6Down, .panel = kGlobal, .row = 8, .label = " Sort User File ",
     .hot = 1, .then = kRedraws},
    {.command = kKeySettings, .panel = kGlobal, .row = 5, .label = " Key   Settings ", .hot = 1,
     .then = kRedraws},
    {.command = kPurgeSettings, .panel = kGlobal, .row = 6, .label = " Purge Settings ",
     .hot = 1, .then = kRedraws},
    {.command = kSaveSorted, .panel = kGlobal, .row = 7, .label = " SaVe As Sorted ", .hot = 3,
     .then = {.redraw = true, .firstRow = true}, .enabled = SortedViewActive},

    // The Configuration pull-down: its dialogs repaint what they covered.
    {.command = kColorOptions, .panel = kConfig, .row = 5, .label = " Color Options   ", .hot = 1},
    {.command = kDateFormat, .panel = kConfig, .row = 6, .label = " Date Format     ", .hot = 1},
    {.command = kKeyLabels, .panel = kConfig, .row = 7, .label = " Key Labels      ", .hot = 1},
    {.command = kLogFileName, .panel = kConfig, .row = 8, .label = " Log File Name   ", .hot = 1},
    {.command = kConfigShowPassword, .panel = kConfig, .row = 9, .label = " Show Password ",
     .hot = 1, .checked = PasswordShown},
    {.command = kSort1Direction, .panel = kConfig, .row = 10, .label = " 1Sort ", .hot = 1,
     .tail = Sort1Direction},
    {.command = kSort2Direction, .panel = kConfig, .row = 11, .label = " 2Sort ", .hot = 1,
     .tail = Sort2Direction},
    {.command = kSound, .panel = kConfig, .row = 12, .label = " SOund         ", .hot = 2,
     .checked = SoundOn},
    {.command = kSaveSettings, .panel = kConfig, .row = 13, .label = " SaVe Settings   ", .hot = 3},
};

CommandResult Ran(bool declined) {
  return declined ? CommandResult::kDeclined : CommandResult::kRan;
}

}  // namespace

std::span<const CommandSpec> Commands() { return kCommands; }

const CommandSpec& SpecOf(Command command) {
  for (const CommandSpec& s : kCommands)
    if (s.command == command) return s;
  Throw(Fail::kInternal, "a command without its row in the command table");
}

std::optional<Command> CommandForKey(int key, bool restoreMode) {
  if (key == 0) return std::nullopt;
  for (const CommandSpec& s : kCommands) {
    const int(&keys)[2] = restoreMode ? s.restoreKeys : s.normalKeys;
    if (keys[0] == key || keys[1] == key) return s.command;
  }
  return std::nullopt;
}

std::vector<const CommandSpec*> PullDownRows(MenuPanel panel) {
  std::vector<const CommandSpec*> rows;
  for (const CommandSpec& s : kCommands)
    if (s.panel == panel) rows.push_back(&s);
  std::sort(rows.begin(), rows.end(),
            [](const CommandSpec* a, const CommandSpec* b) { return a->row < b->row; });
  return rows;
}

bool Enabled(const App& app, const CommandSpec& spec) {
  return !spec.enabled || spec.enabled(app);
}

bool SortedViewActive(const App& app) { return app.store.sortPrimary > 0; }

namespace {

// The global key processing: the real engine unless a test put a stand-in.
KeyProcessor KeyProcessorOf(App& app) {
  if (app.engines.processKeys) return app.engines.processKeys;
  return [](App& a, maint::Progress& progress) {
    return maint::ProcessKeySettings(maint::GlobalKeysRequestFor(a.store, a.cfg, a.tables),
                                     progress);
  };
}

}  // namespace

CommandResult RunCommand(App& app, Command command, EntryPoint from) {
  if (!Enabled(app, SpecOf(command))) return CommandResult::kDeclined;
  UserStore& s = app.store;
  UserRecord& rec = s.rec;
  switch (command) {
    case kFirstRecord: MoveTo(app, 0); break;
    case kPreviousRecord: MoveTo(app, int64_t(s.currentRecord) - 1); break;
    case kPreviousPage: MoveTo(app, int64_t(s.currentRecord) - 10); break;
    case kNextRecord: MoveTo(app, int64_t(s.currentRecord) + 1); break;
    case kNextPage: MoveTo(app, int64_t(s.currentRecord) + 10); break;
    case kLastRecord: MoveTo(app, kPastLastRecord); break;
    case kGotoRecord: GotoRecord(app); break;
    case kHelp: HelpCommand(app); break;
    case kShowPassword: ToggleShowPasswordOnRecordScreen(app); break;
    case kUserList: UserListView(app); break;
    case kSearch: SearchCommand(app); break;

    case kMenu:
      // A write-back that found its user elsewhere shows that user first.
      if (WriteBackFollowedUser(app)) return CommandResult::kRan;
      return MainMenu(app) == MenuExit::kQuit ? CommandResult::kQuit : CommandResult::kRan;
    case kAppend: return Ran(AppendRecord(app));
    case kToggleDeleted: ToggleDeleted(app); break;
    case kTogglePermanent: TogglePermanent(app); break;
    case kNulls: {
      uint8_t nulls = rec.Nulls();
      if (EditByte(app, nulls, 5, 71)) rec.SetNulls(nulls);
      break;
    }
    case kAccess: rec.SetPriv(AccessClassPicker(app, rec.Priv(), kAccessRecordMode)); break;
    case kArchiver: rec.SetFilComp(ArchiverPicker(app, rec.FilComp())); break;
    case kHelpLevel: rec.SetHelpLvl(HelpLevelPicker(app, rec.HelpLvl())); break;
    case kLanguage: rec.SetLang(LanguagePicker(app, rec.Lang())); break;
    case kProtocol: rec.SetFilTran(ProtocolPicker(app, rec.FilTran())); break;
    case kVideoMode: rec.SetVidMode(VideoModePicker(app, rec.VidMode())); break;
    case kPassword: PasswordEditor(app); break;
    case kExpiration: ExpirationEditor(app); break;
    case kFieldEdit: FieldEditMode(app); break;
    case kFlags: FlagsEditor(app); break;
    case kKeys: KeysEditor(app); break;
    case kAreas: AreaEditor(app); break;

    case kToggleTag: ToggleTag(app); break;

    case kPurge: return Ran(PackUserFile(app) != 0);
    case kRestoreMode: return Ran(RestoreUsers(app));
    case kSort:
      SortDialog(app, from == EntryPoint::kRow ? SortStart::kGlobalMenu : SortStart::kKey);
      break;
    case kPurgeSettings: PurgeSettings(app); break;
    case kKeySettings: KeySettings(app, KeyProcessorOf(app)); break;
    case kEndRestore: EndRestoreMode(app); break;
    case kSaveSorted: return Ran(!SaveSorted(app));

    case kColorOptions: ColorOptionsDialog(app); break;
    case kDateFormat: DateFormatDialog(app); break;
    case kKeyLabels: KeyLabelsEditor(app); break;
    case kLogFileName: LogFileNameDialog(app); break;
    case kConfigShowPassword: ToggleShowPassword(app, "C"); break;
    case kSort1Direction: ToggleSortOrder(app, 10); break;
    case kSort2Direction: ToggleSortOrder(app, 11); break;
    case kSound: ToggleSound(app); break;
    case kSaveSettings: SaveSettings(app); break;
  }
  return CommandResult::kRan;
}

}  // namespace tav
