#pragma once
// The application object: every piece of state the program shares across
// its screens, owned by one App that main creates and passes by reference.
// Tests build a fresh one with the in-memory console, keyboard and clock.
#include <cstdint>
#include <functional>
#include <string>

#include "maintenance/progress.h"
#include "maintenance/results.h"
#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/color_scheme.h"
#include "screen/ui.h"
#include "startup/config_state.h"
#include "startup/host_params.h"
#include "startup/host_tables.h"
#include "startup/startup_state.h"
#include "userfile/user_store_state.h"

namespace tav {

// Browser state shared between the command loop, the menus and the dialogs.
struct BrowserState {
  bool legendGreyed = false;  // the restore-mode banner has greyed the legend
  int32_t restoreReturnRecord = 0;  // the user file position restore mode came from
  std::string searchText;     // last search text (NeXt)
  int searchField = 0;        // last search field, 0 = none yet
  // The key string being worked on: the keys editor edits it, and the
  // Alt-key toggles and the global key processing leave the keys they stored.
  std::string keysText;
};

struct App;

// The engines the browser starts, as values a test may replace by a
// stand-in; empty ones run the real engine.
struct EngineSeams {
  std::function<maint::GlobalKeysResult(App&, maint::Progress&)> processKeys;
};

// Everything one run knows, apart from the devices it runs on. Start-up
// fills it on placeholder devices; the terminal session takes it over with
// one assignment (App::state()), so a member added here travels too.
struct AppState {
  StartupState startup;
  HostParams host;
  HostTables tables;
  ConfigSettings cfg;
  UserStore store;
  ColorScheme colorRoles;  // reached as app.colors (the Ui's roles)
  BrowserState browser;
  EngineSeams engines;
};

struct App : AppState, Ui {
  App(Console& c, Keyboard& k, Clock& cl, BatchConsole& out)
      : Ui(c, k, cl, colorRoles, cfg), out(out) {}
  BatchConsole& out;  // start-up messages and batch runs

  AppState& state() { return *this; }
  const AppState& state() const { return *this; }

  // The record screen under the toolkit's boxes.
  void RepaintUnderPrompt() override;
  void RepaintUnderMessage() override;
};

}  // namespace tav
