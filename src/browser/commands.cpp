#include "browser/commands.h"

#include <algorithm>

#include "browser/access_password.h"
#include "browser/area_editor.h"
#include "browser/command_loop.h"
#include "browser/config_dialogs.h"
#include "browser/expiration.h"
#include "browser/field_edit_mode.h"
#include "browser/flags_editor.h"
#include "browser/keys_editor.h"
#include "browser/list_picker.h"
#include "browser/list_view.h"
#include "browser/search.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "userfile/user_store.h"

namespace tav {

namespace {

std::string SortDirection(const App& app, int offset) {
  return app.cfg.bytes[size_t(offset)] == 1 ? "Descend   " : "Ascend    ";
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

// Shorthands for the table: keys in both modes, in one of them.
struct Keys {
  int a = 0, b = 0;
};

CommandSpec Both(Command c, Keys k) {
  CommandSpec s{c};
  s.normalKeys[0] = s.restoreKeys[0] = k.a;
  s.normalKeys[1] = s.restoreKeys[1] = k.b;
  return s;
}
CommandSpec Normal(Command c, Keys k) {
  CommandSpec s{c};
  s.normalKeys[0] = k.a;
  s.normalKeys[1] = k.b;
  return s;
}
CommandSpec Restore(Command c, Keys k) {
  CommandSpec s{c};
  s.restoreKeys[0] = k.a;
  s.restoreKeys[1] = k.b;
  return s;
}
// A pull-down row.
CommandSpec Row(CommandSpec s, MenuPanel panel, int row, std::string_view label, int hot,
                RowAfter then = {}) {
  s.panel = panel;
  s.row = row;
  s.label = label;
  s.hot = hot;
  s.then = then;
  return s;
}
CommandSpec Row(Command c, MenuPanel panel, int row, std::string_view label, int hot,
                RowAfter then = {}) {
  return Row(CommandSpec{c}, panel, row, label, hot, then);
}
CommandSpec AfterKey(CommandSpec s, Region r) {
  s.afterKey = r;
  return s;
}
CommandSpec AfterRow(CommandSpec s, Region r) {
  s.afterRow = r;
  return s;
}
CommandSpec With(CommandSpec s, bool (*enabled)(const App&), std::string (*tail)(const App&),
                 bool (*checked)(const App&)) {
  s.enabled = enabled;
  s.tail = tail;
  s.checked = checked;
  return s;
}

// A File row: a run that went through closes the menus, a declined one
// leaves the pull-down drawn again.
constexpr RowAfter kCloses{true, true, false};
// A Global row: the pull-down is drawn again after it, whatever happened.
constexpr RowAfter kRedraws{false, true, false};

const CommandSpec kCommands[] = {
    Both(kFirstRecord, {ExtKey(kHome), '1'}),
    Both(kPreviousRecord, {ExtKey(kUp), ExtKey(kLeft)}),
    Both(kPreviousPage, {ExtKey(kPgUp)}),
    Both(kNextRecord, {ExtKey(kRight), ExtKey(kDown)}),
    Both(kNextPage, {ExtKey(kPgDn)}),
    Both(kLastRecord, {ExtKey(kEnd), 'J'}),
    Both(kGotoRecord, {'G'}),
    Both(kHelp, {ExtKey(kF1)}),
    Both(kShowPassword, {'='}),
    Both(kUserList, {'I'}),
    Both(kSearch, {'S'}),

    Normal(kMenu, {kEscKey}),
    AfterRow(AfterKey(Row(Normal(kAppend, {ExtKey(kIns)}), kFile, 5, " Append Record  ", 1,
                          kCloses),
                      Region::kAll),
             Region::kAll),
    Normal(kToggleDeleted, {'D', ExtKey(kDel)}),
    Normal(kTogglePermanent, {'P'}),
    Normal(kNulls, {'N'}),
    Normal(kAccess, {'A'}),
    Normal(kArchiver, {'C'}),
    Normal(kHelpLevel, {'H'}),
    Normal(kLanguage, {'L'}),
    Normal(kProtocol, {'T'}),
    Normal(kVideoMode, {'V'}),
    Normal(kPassword, {'W'}),
    Normal(kExpiration, {'X'}),
    Normal(kFieldEdit, {'E'}),
    Normal(kFlags, {'F'}),
    Normal(kKeys, {'K'}),
    Normal(kAreas, {'R'}),

    Restore(kToggleTag, {' '}),
    Restore(kEndRestore, {kEscKey}),

    AfterKey(Row(Normal(kPurge, {kCtrlP, '|'}), kFile, 6, " Pack User File ", 1, kCloses),
             Region::kAll),
    Row(Normal(kRestoreMode, {kCtrlR}), kFile, 7, " Restore a User ", 1, kCloses),
    AfterRow(AfterKey(Row(Normal(kSort, {kCtrlS}), kGlobal, 8, " Sort User File ", 1, kRedraws),
                      Region::kAll),
             Region::kRows6Down),
    Row(kKeySettings, kGlobal, 5, " Key   Settings ", 1, kRedraws),
    Row(kPurgeSettings, kGlobal, 6, " Purge Settings ", 1, kRedraws),
    With(Row(kSaveSorted, kGlobal, 7, " SaVe As Sorted ", 3, {false, true, true}),
         SortedViewActive, nullptr, nullptr),

    Row(kColorOptions, kConfig, 5, " Color Options   ", 1),
    Row(kDateFormat, kConfig, 6, " Date Format     ", 1),
    Row(kKeyLabels, kConfig, 7, " Key Labels      ", 1),
    Row(kLogFileName, kConfig, 8, " Log File Name   ", 1),
    With(Row(kConfigShowPassword, kConfig, 9, " Show Password ", 1), nullptr, nullptr,
         PasswordShown),
    With(Row(kSort1Direction, kConfig, 10, " 1Sort ", 1), nullptr, Sort1Direction, nullptr),
    With(Row(kSort2Direction, kConfig, 11, " 2Sort ", 1), nullptr, Sort2Direction, nullptr),
    With(Row(kSound, kConfig, 12, " SOund         ", 2), nullptr, nullptr, SoundOn),
    Row(kSaveSettings, kConfig, 13, " SaVe Settings   ", 3),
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

CommandResult RunCommand(App& app, Command command) {
  if (!Enabled(app, SpecOf(command))) return CommandResult::kDeclined;
  UserStore& s = app.store;
  UserRecord& rec = s.rec;
  switch (command) {
    case kFirstRecord: MoveTo(app, 0); break;
    case kPreviousRecord: MoveTo(app, int64_t(s.currentRecord) - 1); break;
    case kPreviousPage: MoveTo(app, int64_t(s.currentRecord) - 10); break;
    case kNextRecord: MoveTo(app, int64_t(s.currentRecord) + 1); break;
    case kNextPage: MoveTo(app, int64_t(s.currentRecord) + 10); break;
    case kLastRecord: MoveTo(app, s.highestRecord); break;
    case kGotoRecord: GotoRecord(app); break;
    case kHelp: HelpCommand(app); break;
    case kShowPassword: ToggleShowPasswordOnRecordScreen(app); break;
    case kUserList: UserListView(app); break;
    case kSearch: SearchCommand(app); break;

    case kMenu:
      WriteIfModified(s);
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

    // The operations that scan the file through the record buffer: a
    // changed record goes out first. Until their engines are built they do
    // nothing more and show nothing.
    case kPurge:
    case kRestoreMode:
    case kSort:
      WriteIfModified(s);
      return CommandResult::kDeclined;
    case kEndRestore:
    case kKeySettings:
    case kPurgeSettings:
    case kSaveSorted:
      return CommandResult::kDeclined;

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
