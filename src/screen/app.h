#pragma once
// The application object: every piece of state the program shares across
// its screens, owned by one App that main creates and passes by reference.
// Tests build a fresh one with the in-memory console, keyboard and clock.
#include <functional>
#include <string>

#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/color_scheme.h"
#include "startup/config_state.h"
#include "startup/host_params.h"
#include "startup/host_tables.h"
#include "startup/startup_state.h"
#include "userfile/user_store_state.h"

namespace tav {

// Browser state shared between the command loop, the menus and the dialogs.
struct BrowserState {
  bool legendGreyed = false;  // the restore-mode banner has greyed the legend
  std::string searchText;     // last search text (NeXt)
  int searchField = 0;        // last search field, 0 = none yet
  bool quit = false;          // set by Quit; the command loop returns
  // KeysToText of the current record's Keys, refreshed by every paint of the
  // values; the keys editor and the Alt-key toggles work on it.
  std::string keysText;
};

struct App;

// The maintenance operations the File and Global pull-downs start. They live
// above the menus, so main fills these in; an empty one does nothing.
// The File ones return 0 when they ran and non-zero when the user declined.
struct MenuActions {
  std::function<int(App&)> packUserFile;     // File: Pack User File
  std::function<int(App&)> restoreUsers;     // File: Restore a User
  std::function<void(App&)> globalKeySettings;  // Global: Key Settings
  std::function<void(App&)> purgeSettings;      // Global: Purge Settings
  std::function<void(App&)> saveSorted;         // Global: SaVe As Sorted
  std::function<void(App&)> sortUserFile;       // Global: Sort User File
};

struct App {
  App(Console& c, Keyboard& k, Clock& cl, BatchConsole& out)
      : con(c), kb(k), clock(cl), out(out) {}
  Console& con;
  Keyboard& kb;
  Clock& clock;
  BatchConsole& out;  // start-up messages and batch runs

  StartupState startup;
  HostParams host;
  HostTables tables;
  ConfigSettings cfg;
  UserStore store;
  ColorScheme colors;
  BrowserState browser;
  MenuActions menuActions;
  // Subsystems that need more state add a member struct here (and to
  // TakeState when it outlives the App it started on).
};

// Carries one App's state over to another that runs on other devices (the
// terminal session after start-up, a test's probe keyboard). The menu
// actions stay: they belong to whoever fills in the new App.
inline void TakeState(App& to, const App& from) {
  to.startup = from.startup;
  to.host = from.host;
  to.tables = from.tables;
  to.cfg = from.cfg;
  to.store = from.store;
  to.colors = from.colors;
  to.browser = from.browser;
}

}  // namespace tav
