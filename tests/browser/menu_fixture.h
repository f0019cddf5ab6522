#pragma once
// What the menu-bar tests share: the probe fixture, the menu bar run from the
// record screen as the command loop leaves it, and the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/menu.h"
#include "browser/menu_probe.h"
#include "browser/record_screen.h"
#include "screen/frames.h"
#include "support/user_fixture.h"

namespace tav::test {

inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";

class MenuFixture : public ::testing::Test {
 protected:
  // The record screen as the command loop shows it, then the menu bar.
  MenuExit RunMenu() {
    PaintRecordScreen(p.app, Region::kAll);
    PaintRecordValues(p.app, Region::kAll);
    return MainMenu(p.app);
  }
  // Runs the menu expecting Quit.
  bool RunMenuToQuit() { return RunMenu() == MenuExit::kQuit; }
  std::string ReadCfg() const { return fixture::ReadBytes(p.fx.Path("TAV.CFG")); }
  bool CfgExists() const { return std::filesystem::exists(p.fx.Path("TAV.CFG")); }

  ProbeFixture p;
  const ColorScheme& c = p.app.colors;
};

}  // namespace tav::test
