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
#include "browser/restore_screen.h"
#include "browser/save_sorted_run.h"
#include "browser/search.h"
#include "browser/sort_dialog.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "maintenance/global_keys.h"
#include "userfile/user_store.h"

namespace tav {

namespace {

// Both texts are 10 characters, which with the 7 of " 1Sort " make 17, the width of the plain
// Configuration labels. The byte is read at each call, so the text follows a toggle.
std::string SortDirection(const App& app, int offset) {
  // The sort takes any non-zero byte as descending; the menu says so too.
  return app.cfg.bytes[size_t(offset)] != 0 ? "Descend   " : "Ascend    ";
}
// The table stores plain functions that take only the App, so each sort key needs its own wrapper
// to fix the offset.
std::string Sort1Direction(const App& app) {
  return SortDirection(app, ConfigSettings::kSort1Descending);
}
std::string Sort2Direction(const App& app) {
  return SortDirection(app, ConfigSettings::kSort2Descending);
}
bool PasswordShown(const App& app) { return app.cfg.showPassword; }
bool SoundOn(const App& app) { return app.cfg.soundOn(); }

constexpr int kCtrlP = 16, kCtrlR = 18, kCtrlS = 19;
using key::kDel, key::kDown, key::kEnd, key::kF1, key::kHome, key::kIns, key::kLeft,
    key::kPgDn, key::kPgUp, key::kRight, key::kUp;
using enum Command;
using enum MenuPanel;

// A File row: a run that went through closes the menus, a declined one
// leaves the pull-down drawn again.
constexpr RowAfter kCloses{.closeWhenRan = true, .redraw = true};
// A Global row: the pull-down is drawn again after it, whatever happened.
constexpr RowAfter kRedraws{.redraw = true};

constexpr CommandResult kRan = CommandResult::Ran();

// The action of a command that always runs and repaints what it changed
// itself: a move, a toggle, an editor.
template <void (*Run)(App&)>
CommandResult Runs(App& app, EntryPoint) {
  Run(app);
  return kRan;
}
// The action of an entry point that says itself how it went.
template <CommandResult (*Run)(App&)>
CommandResult Calls(App& app, EntryPoint) {
  return Run(app);
}
// A move to record n of the current position (MoveTo clamps it).
template <int kDelta>
CommandResult Step(App& app, EntryPoint) {
  MoveTo(app, int64_t(app.store.currentRecord) + kDelta);
  return kRan;
}

// The global key processing: the real engine unless a test put a stand-in.
KeyProcessor KeyProcessorOf(App& app) {
  if (app.engines.processKeys) return app.engines.processKeys;
  // Builds the request inside the lambda, when the processing starts, so it sees the settings as
  // the key settings screen has left them by then, not as they were when the screen was opened.
  return [](App& a, maint::Progress& progress) {
    return maint::ProcessKeySettings(maint::GlobalKeysRequestFor(a.store, a.cfg, a.tables),
                                     progress);
  };
}

constexpr CommandSpec kCommands[] = {
    // The moves and look-ups work in both modes.
    {.command = kFirstRecord, .normalKeys = {ExtKey(kHome), '1'},
     .restoreKeys = {ExtKey(kHome), '1'},
     .action = [](App& a, EntryPoint) { MoveTo(a, 0); return kRan; }},
    {.command = kPreviousRecord, .normalKeys = {ExtKey(kUp), ExtKey(kLeft)},
     .restoreKeys = {ExtKey(kUp), ExtKey(kLeft)}, .action = Step<-1>},
    {.command = kPreviousPage, .normalKeys = {ExtKey(kPgUp)}, .restoreKeys = {ExtKey(kPgUp)},
     .action = Step<-10>},
    {.command = kNextRecord, .normalKeys = {ExtKey(kRight), ExtKey(kDown)},
     .restoreKeys = {ExtKey(kRight), ExtKey(kDown)}, .action = Step<1>},
    {.command = kNextPage, .normalKeys = {ExtKey(kPgDn)}, .restoreKeys = {ExtKey(kPgDn)},
     .action = Step<10>},
    {.command = kLastRecord, .normalKeys = {ExtKey(kEnd), 'J'},
     .restoreKeys = {ExtKey(kEnd), 'J'},
     .action = [](App& a, EntryPoint) { MoveTo(a, kPastLastRecord); return kRan; },
     .legend = {22, 49, "Jump"}},
    {.command = kGotoRecord, .normalKeys = {'G'}, .restoreKeys = {'G'},
     .action = Runs<GotoRecord>, .legend = {22, 39, "Goto"}},
    {.command = kHelp, .normalKeys = {ExtKey(kF1)}, .restoreKeys = {ExtKey(kF1)},
     .action = Runs<HelpCommand>, .legend = {23, 49, "F1 = Help", 0, 2}},
    {.command = kShowPassword, .normalKeys = {'='}, .restoreKeys = {'='},
     .action = Runs<ToggleShowPasswordOnRecordScreen>},
    {.command = kUserList, .normalKeys = {'I'}, .restoreKeys = {'I'},
     .action = Runs<UserListView>, .legend = {23, 8, "LIst", 1}},
    {.command = kSearch, .normalKeys = {'S'}, .restoreKeys = {'S'},
     .action = Runs<SearchCommand>, .legend = {23, 30, "Search"}},

    // The record screen in normal mode.
    {.command = kMenu, .normalKeys = {key::kEsc},
     .action = [](App& a, EntryPoint) {
       // A write-back that found its user elsewhere shows that user first.
       if (WriteBackFollowedUser(a)) return kRan;
       return MainMenu(a) == MenuExit::kQuit ? CommandResult::Quit() : kRan;
     }},
    {.command = kAppend, .normalKeys = {ExtKey(kIns)},
     .action = [](App& a, EntryPoint) { return AppendRecord(a).Repainting(Region::kAll); },
     .panel = kFile, .row = 5, .label = " Append Record  ", .hot = 1, .then = kCloses},
    {.command = kToggleDeleted, .normalKeys = {'D', ExtKey(kDel)},
     .action = Runs<ToggleDeleted>, .legend = {22, 20, "Del"}},
    {.command = kTogglePermanent, .normalKeys = {'P'}, .action = Runs<TogglePermanent>,
     .legend = {23, 19, "Perm"}},
    {.command = kNulls, .normalKeys = {'N'},
     .action = [](App& a, EntryPoint) {
       uint8_t nulls = a.store.rec.Nulls();
       const FieldCell at = FormFieldAt(UserRecord::kNullsOff).Cell();
       if (EditByte(a, nulls, at.row, at.col)) a.store.rec.SetNulls(nulls);
       return kRan;
     },
     .legend = {23, 13, "Nulls"}},
    {.command = kAccess, .normalKeys = {'A'},
     .action = [](App& a, EntryPoint) {
       a.store.rec.SetPriv(AccessClassPicker(a, a.store.rec.Priv(), kAccessRecordMode));
       return kRan;
     },
     .legend = {22, 3, "Access"}},
    {.command = kArchiver, .normalKeys = {'C'},
     .action = [](App& a, EntryPoint) {
       a.store.rec.SetFilComp(ArchiverPicker(a, a.store.rec.FilComp()));
       return kRan;
     },
     .legend = {22, 15, "Comp"}},
    {.command = kHelpLevel, .normalKeys = {'H'},
     .action = [](App& a, EntryPoint) {
       a.store.rec.SetHelpLvl(HelpLevelPicker(a, a.store.rec.HelpLvl()));
       return kRan;
     },
     .legend = {22, 44, "Help"}},
    {.command = kLanguage, .normalKeys = {'L'},
     .action = [](App& a, EntryPoint) {
       a.store.rec.SetLang(LanguagePicker(a, a.store.rec.Lang()));
       return kRan;
     },
     .legend = {23, 3, "Lang"}},
    {.command = kProtocol, .normalKeys = {'T'},
     .action = [](App& a, EntryPoint) {
       a.store.rec.SetFilTran(ProtocolPicker(a, a.store.rec.FilTran()));
       return kRan;
     },
     .legend = {23, 37, "Tran"}},
    {.command = kVideoMode, .normalKeys = {'V'},
     .action = [](App& a, EntryPoint) {
       a.store.rec.SetVidMode(VideoModePicker(a, a.store.rec.VidMode()));
       return kRan;
     },
     .legend = {23, 42, "Vid"}},
    {.command = kPassword, .normalKeys = {'W'}, .action = Runs<PasswordEditor>,
     .legend = {23, 24, "PWord", 1}},
    {.command = kExpiration, .normalKeys = {'X'}, .action = Runs<ExpirationEditor>,
     .legend = {22, 29, "EXp", 1}},
    {.command = kFieldEdit, .normalKeys = {'E'}, .action = Runs<FieldEditMode>,
     .legend = {22, 24, "Edit"}},
    {.command = kFlags, .normalKeys = {'F'}, .action = Runs<FlagsEditor>,
     .legend = {22, 33, "Flags"}},
    {.command = kKeys, .normalKeys = {'K'}, .action = Runs<KeysEditor>,
     .legend = {22, 54, "Keys"}},
    {.command = kAreas, .normalKeys = {'R'}, .action = Runs<AreaEditor>,
     .legend = {22, 10, "ARea", 1}},

    // Restore mode.
    {.command = kToggleTag, .restoreKeys = {' '}, .action = Runs<ToggleTag>},
    {.command = kEndRestore, .restoreKeys = {key::kEsc}, .action = Calls<EndRestoreMode>},

    // Maintenance: from a key the purge and the sort repaint every value, and
    // so does the purge from its row (the current record may be another one
    // now); the sort from its row repaints the values from row 6 down and
    // keeps its pull-down.
    {.command = kPurge, .normalKeys = {kCtrlP, '|'},
     .action = [](App& a, EntryPoint) { return PackUserFile(a).Repainting(Region::kAll); },
     .panel = kFile, .row = 6, .label = " Pack User File ", .hot = 1, .then = kCloses},
    {.command = kRestoreMode, .normalKeys = {kCtrlR}, .action = Calls<EnterRestoreMode>,
     .panel = kFile, .row = 7, .label = " Restore a User ", .hot = 1, .then = kCloses},
    {.command = kSort, .normalKeys = {kCtrlS},
     .action = [](App& a, EntryPoint from) {
       if (from == EntryPoint::kRow)
         return SortDialog(a, SortStart::kGlobalMenu).Repainting(Region::kRows6Down);
       return SortDialog(a, SortStart::kKey).Repainting(Region::kAll);
     },
     .panel = kGlobal, .row = 8, .label = " Sort User File ", .hot = 1, .then = kRedraws},
    {.command = kKeySettings,
     .action = [](App& a, EntryPoint) { return KeySettings(a, KeyProcessorOf(a)); },
     .panel = kGlobal, .row = 5, .label = " Key   Settings ", .hot = 1, .then = kRedraws},
    {.command = kPurgeSettings, .action = Calls<PurgeSettings>, .panel = kGlobal, .row = 6,
     .label = " Purge Settings ", .hot = 1, .then = kRedraws},
    {.command = kSaveSorted, .action = Calls<SaveSorted>, .panel = kGlobal, .row = 7,
     .label = " SaVe As Sorted ", .hot = 3, .then = {.redraw = true, .firstRow = true},
     .enabled = SortedViewActive},

    // The Configuration pull-down: its dialogs repaint what they covered.
    {.command = kColorOptions, .action = Calls<ColorOptionsDialog>, .panel = kConfig, .row = 5,
     .label = " Color Options   ", .hot = 1},
    {.command = kDateFormat, .action = Calls<DateFormatDialog>, .panel = kConfig, .row = 6,
     .label = " Date Format     ", .hot = 1},
    {.command = kKeyLabels, .action = Calls<KeyLabelsEditor>, .panel = kConfig, .row = 7,
     .label = " Key Labels      ", .hot = 1},
    {.command = kLogFileName, .action = Calls<LogFileNameDialog>, .panel = kConfig, .row = 8,
     .label = " Log File Name   ", .hot = 1},
    {.command = kConfigShowPassword,
     .action = [](App& a, EntryPoint) { ToggleShowPassword(a, "C"); return kRan; },
     .panel = kConfig, .row = 9, .label = " Show Password ", .hot = 1, .checked = PasswordShown},
    {.command = kSort1Direction,
     .action = [](App& a, EntryPoint) { ToggleSortOrder(a, 10); return kRan; },
     .panel = kConfig, .row = 10, .label = " 1Sort ", .hot = 1, .tail = Sort1Direction},
    {.command = kSort2Direction,
     .action = [](App& a, EntryPoint) { ToggleSortOrder(a, 11); return kRan; },
     .panel = kConfig, .row = 11, .label = " 2Sort ", .hot = 1, .tail = Sort2Direction},
    {.command = kSound, .action = Runs<ToggleSound>, .panel = kConfig, .row = 12,
     .label = " SOund         ", .hot = 2, .checked = SoundOn},
    {.command = kSaveSettings, .action = Runs<SaveSettings>, .panel = kConfig, .row = 13,
     .label = " SaVe Settings   ", .hot = 3},
};

}  // namespace

std::span<const CommandSpec> Commands() { return kCommands; }

// The reference points into the static table and stays valid for the whole run. RunCommand calls
// this before its switch, so a new command without a table entry throws even when it has a case
// there.
const CommandSpec& SpecOf(Command command) {
  for (const CommandSpec& s : kCommands)
    if (s.command == command) return s;
  Throw(Fail::kInternal, "a command without its row in the command table");
}

// Compares the key exactly, so letters must already be in upper case: 'g' finds nothing where 'G'
// finds kGotoRecord. The mode decides the meaning of a shared key; Esc is kMenu in normal mode and
// kEndRestore in restore mode.
std::optional<Command> CommandForKey(int key, bool restoreMode) {
  // Unused key slots hold 0, so without this test a zero key would match the first entry with a
  // free slot, kPreviousPage.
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
  // Table order is not screen order: kSort, on row 8 of the Global panel, is listed ahead of the
  // entries for rows 5 to 7.
  std::sort(rows.begin(), rows.end(),
            [](const CommandSpec* a, const CommandSpec* b) { return a->row < b->row; });
  return rows;
}

// An entry without a test of its own is enabled at all times.
bool Enabled(const App& app, const CommandSpec& spec) {
  return !spec.enabled || spec.enabled(app);
}

// Makes " SaVe As Sorted " available only while the store has a primary sort key.
bool SortedViewActive(const App& app) { return app.store.sortPrimary > 0; }

CommandResult RunCommand(App& app, Command command, EntryPoint from) {
  const CommandSpec& spec = SpecOf(command);
  if (!Enabled(app, spec)) return CommandResult::Declined();
  return spec.action(app, from);
}

}  // namespace tav
