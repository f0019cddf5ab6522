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

// The screen as the Global pull-down shows it over the current record, with
// the highlight on `row`: the picture a test compares a shot against.
inline std::string GlobalPullDownImage(App& app, int row) {
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  DrawMenu(app, MenuPanel::kBar);
  PaintMenuBarItem(app, 67, app.colors.screenBg);
  PaintMenuBarItem(app, 53, app.colors.barBg);
  DrawMenu(app, MenuPanel::kGlobal);
  PaintMenuRow(app, MenuPanel::kGlobal, 5, app.colors.boxBg);
  PaintMenuRow(app, MenuPanel::kGlobal, row, app.colors.barBg);
  return ScreenImage(app.con);
}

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

// A settings screen opened from the Global pull-down (G and the item's
// letter), its shots counted from where the latest run began.
class GlobalScreenFixture : public MenuFixture {
 protected:
  inline static const std::string kSave = " Save Configuration? ";

  // n classes "lvl01", "lvl02", ... with hot letters A, B, ... (names that do
  // not begin with their hot letter, which is upper case).
  void MakeClasses(int n) {
    const std::string hots = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    p.app.tables.classTable.clear();
    for (int i = 0; i < n; ++i) {
      std::string name = "lvl" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
      p.app.tables.classTable.push_back({uint16_t(10 + i), name, uint16_t(hots[size_t(i)]), 0});
    }
  }
  // The screen when the screen's key i was read (so after keys 0 .. i-1).
  const Console& At(int i) const { return p.Shot(base_ + 2 + size_t(i)); }
  const Console& BeforeOpening() const { return p.Shot(base_ + 1); }
  // The screen back in the Global pull-down.
  const Console& AfterClosing() const { return p.kb.shots.at(p.kb.shots.size() - 2); }
  bool PromptShown() const {
    for (const Console& s : p.kb.shots)
      if (U8(s, 14, 31, 21) == kSave) return true;
    return false;
  }

  size_t base_ = 0;  // shots taken before the latest run
};

}  // namespace tav::test
