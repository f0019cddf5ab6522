#pragma once
// Every command of the browser as data: the keys that start it on the record
// screen (normal mode, restore mode), its action, its word in the command
// legend (rows 22-23), the pull-down row that starts it with its label and
// hot letter, and when it is available. RunCommand is the one place that
// starts a command; the command loop and the pull-downs both go through it.
//
// An action is one call: a move, an editor, a dialog or an operation (one
// engine call with its progress box), returning a CommandResult (ran,
// declined or quit, and the values its caller repaints afterwards). A new
// command gets an enumerator and its row in kCommands (commands.cpp); the
// row's legend word puts it in the legend, greyed in restore mode when the
// row has no restore-mode key.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser/app.h"
#include "browser/command_result.h"
#include "browser/menu.h"
#include "browser/record_screen.h"

namespace tav {

enum class Command {
  // Moves (both modes).
  kFirstRecord,
  kPreviousRecord,
  kPreviousPage,
  kNextRecord,
  kNextPage,
  kLastRecord,
  kGotoRecord,
  kHelp,
  kShowPassword,  // "=": the password display, not a setting
  kUserList,
  kSearch,
  // The record screen in normal mode.
  kMenu,
  kAppend,
  kToggleDeleted,
  kTogglePermanent,
  kNulls,
  kAccess,
  kArchiver,
  kHelpLevel,
  kLanguage,
  kProtocol,
  kVideoMode,
  kPassword,
  kExpiration,
  kFieldEdit,
  kFlags,
  kKeys,
  kAreas,
  // Restore mode.
  kToggleTag,
  kEndRestore,
  // Maintenance.
  kPurge,
  kRestoreMode,
  kSort,
  kKeySettings,
  kPurgeSettings,
  kSaveSorted,
  // The Configuration pull-down.
  kColorOptions,
  kDateFormat,
  kKeyLabels,
  kLogFileName,
  kConfigShowPassword,
  kSort1Direction,
  kSort2Direction,
  kSound,
  kSaveSettings,
};

// Where a command was started: a record-screen key, or its pull-down row
// (the menu bar and the pull-down are open then and must survive its
// repaints).
enum class EntryPoint { kKey, kRow };

// A key as the table holds it: an ordinary key's upper-cased character code
// (1-255), or kExtended + the scan code of an extended key; 0 for none.
inline constexpr int kExtended = 0x100;
constexpr int ExtKey(int scan) { return kExtended + scan; }

// What the pull-down does after one of its rows ran.
struct RowAfter {
  bool closeWhenRan = false;  // a run that went through closes every menu
  bool redraw = false;        // else the pull-down is drawn again (a box may have covered it)
  bool firstRow = false;      // ... with the highlight back on its first row
};

// A command's word in the legend of the record screen.
struct LegendWord {
  int row = 0;  // 22 or 23; 0: the command is not in the legend
  int col = 0;  // of the word's first character
  std::string_view word = {};
  int hot = 0;        // index of the first hot character in word
  int hotLength = 1;  // how many hot characters follow from there
};

struct CommandSpec {
  Command command;
  int normalKeys[2] = {};  // the record screen in normal mode
  int restoreKeys[2] = {}; // the record screen in restore mode
  // What the command does; the result says what its caller repaints.
  CommandResult (*action)(App&, EntryPoint) = nullptr;
  LegendWord legend = {};
  std::optional<MenuPanel> panel = std::nullopt;  // its pull-down
  int row = 0;                                    // ... and row there
  std::string_view label = {};                    // the row's text, blanks included
  int hot = 0;                                    // index of the hot letter in label
  RowAfter then = {};
  // Whether the command can run now; a row that cannot is greyed and passed
  // over. Null: always.
  bool (*enabled)(const App&) = nullptr;
  // A dynamic rest of the label (the sort direction), and a check mark
  // after it (the toggles). Null: none.
  std::string (*tail)(const App&) = nullptr;
  bool (*checked)(const App&) = nullptr;
};

// The whole table, and one command's row in it.
std::span<const CommandSpec> Commands();
const CommandSpec& SpecOf(Command command);

// The command a record-screen key starts in the given mode, if any.
std::optional<Command> CommandForKey(int key, bool restoreMode);
// The rows of a pull-down in row order.
std::vector<const CommandSpec*> PullDownRows(MenuPanel panel);

bool Enabled(const App& app, const CommandSpec& spec);

// Starts a command: declined when it is not available now, else its action.
// Every start goes through here.
CommandResult RunCommand(App& app, Command command, EntryPoint from = EntryPoint::kKey);

// True while a sorted order is in force (SaVe As Sorted is available).
bool SortedViewActive(const App& app);

}  // namespace tav
