#pragma once
// The application object: every piece of state the specification calls
// global, owned by one App that main creates and passes by reference. Tests
// build a fresh one with the in-memory console, keyboard and clock.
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
  bool searchNextEnabled = false;
  bool quit = false;          // set by Quit; the command loop returns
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
  // Subsystems that need more state add a member struct here.
};

}  // namespace tav
