#include "help/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "browser/command_loop.h"
#include "browser/menu_probe.h"
#include "browser/record_screen.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "support/user_fixture.h"

namespace tav::test {
namespace {

const std::string kEsc = "\x1b";

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PaintRecordScreen(p.app, Region::kAll);
    PaintRecordValues(p.app, Region::kAll);
  }
  void WriteHelp(const std::string& bytes) { fixture::WriteBytes(p.fx.Path("TAV.HLP"), bytes); }

  ProbeFixture p;
  const ColorScheme& c = p.app.colors;
};

TEST_F(HelpTest, ShowsHeaderAndLinesCutOrPaddedToTheRow) {
  // 30 lines with CR LF ends: a long first line, then numbered short ones.
  std::string file = std::string(100, 'L') + "\r\n";
  for (int i = 2; i <= 30; ++i) file += "Line " + std::to_string(i) + "\r\n";
  WriteHelp(file + "\x1a");
  // Set beforehand so that the last check proves the command resets it.
  p.app.browser.legendGreyed = true;
  p.kb.PushExt(key::kF1);  // ignored, as is every key but Esc
  p.kb.Push("x");
  p.kb.PushExt(key::kDown);
  p.kb.Push(kEsc);
  HelpCommand(p.app);

  const Console& s = p.Shot(0);
  EXPECT_EQ(U8(s, 1, 1, 80), "┌" + Rep("─", 78) + "┐");
  EXPECT_EQ(U8(s, 2, 1, 80),
            "│  TAV Corvina User eDitor v1.01   ∙ HELP SCREEN ∙  Press Escape to Exit Help  │");
  EXPECT_EQ(U8(s, 3, 1, 80), "└" + Rep("─", 78) + "┘");
  EXPECT_EQ(s.Fg(2, 1), c.helpFg);
  EXPECT_EQ(s.Fg(2, 4), c.textFg);
  EXPECT_EQ(s.Fg(2, 38), c.brightWhite);
  EXPECT_EQ(s.Fg(2, 49), c.textFg);
  EXPECT_EQ(s.Fg(2, 80), c.helpFg);
  EXPECT_EQ(s.Bg(2, 40), c.screenBg);
  EXPECT_EQ(s.Text(4, 1, 80), std::string(80, 'L'));
  EXPECT_EQ(s.Text(5, 1, 80), "Line 2" + std::string(74, ' '));
  EXPECT_EQ(s.Fg(5, 1), c.helpFg);
  EXPECT_EQ(s.Bg(5, 70), c.screenBg);
  EXPECT_EQ(s.Text(25, 1, 8), "Line 22 ");  // the last row; later lines are dropped
  // Shots 1 to 3 come after the three ignored keys, so the help screen must still be up in each.
  for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(p.Shot(i).Text(2, 38, 11), "HELP SCREEN") << i;
  EXPECT_EQ(p.kb.Remaining(), 0u);

  // Esc: the record screen is complete again.
  const Console& e = p.fx.con;
  EXPECT_EQ(U8(e, 1, 1, 1), "┌");
  EXPECT_EQ(U8(e, 2, 3, 5), "  TAV");
  EXPECT_EQ(e.Text(4, 3, 6), "User 1");
  EXPECT_EQ(e.Text(22, 3, 6), "Access");
  EXPECT_EQ(e.Text(25, 1, 8), std::string(8, ' '));
  EXPECT_EQ(e.Bg(25, 1), 0);
  EXPECT_FALSE(p.app.browser.legendGreyed);
}

TEST_F(HelpTest, EmptyFileShowsTheHeaderAlone) {
  WriteHelp("");
  p.kb.Push(kEsc);
  HelpCommand(p.app);
  EXPECT_EQ(p.Shot(0).Text(2, 38, 11), "HELP SCREEN");
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(p.Shot(0).Text(row, 1, 80), std::string(80, ' '));
  EXPECT_EQ(p.Shot(0).Bg(4, 1), 0);  // cleared on black
}

TEST_F(HelpTest, MissingFileGivesMessageAndKeepsTheScreen) {
  p.app.browser.legendGreyed = true;
  // A copy by value, which later drawing on the console leaves alone.
  Console before = p.fx.con;
  p.kb.Push("x");  // closes the message at once
  HelpCommand(p.app);
  const Console& s = p.Shot(0);
  EXPECT_NE(U8(s, 19, 4, 52).find("TAV.HLP file not found!"), std::string::npos);
  EXPECT_EQ(p.fx.con.Bells(), 1);
  EXPECT_FALSE(p.app.browser.legendGreyed);
  // The box is gone and nothing else changed.
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(p.fx.con.Text(row, 1, 80), before.Text(row, 1, 80)) << row;
}

TEST_F(HelpTest, MissingFileWaitsTwoSecondsWithoutSoundWhenOff) {
  p.app.cfg.soundChar = ' ';
  // The key is due only at 5,000 ms, so the message has to close by its own timeout. It must still
  // be in the queue at the end.
  p.kb.Push(kEsc, 5'000);  // never reached by the help screen
  HelpCommand(p.app);
  EXPECT_EQ(p.fx.con.Bells(), 0);
  EXPECT_GE(p.fx.clock.ms, 2'000);
  EXPECT_LT(p.fx.clock.ms, 2'100);
  EXPECT_EQ(p.kb.Remaining(), 1u);
}

// The growth of the process's peak memory while `body` runs, in kB; -1
// where the peak cannot be reset (no /proc).
long PeakGrowthKb(const std::function<void()>& body) {
  const auto status = [](const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1L;
  };
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return -1;  // the peak becomes the present size
  }
  const long before = status("VmRSS:");
  body();
  const long peak = status("VmHWM:");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

TEST_F(HelpTest, ReadsOnlyWhatThePageShows) {
  // Long lines (made of holes of the file but for their first 100
  // characters), and very many short ones: the page is the same as from a
  // small file, and memory does not follow the file.
  struct Case {
    const char* name;
    int lines;
    int64_t stride;  // bytes per line, line end included
  };
  const Case cases[] = {{"40 lines of 1 MB", 40, 1 << 20},
                        {"a million short lines", 1'000'000, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t shown = std::min<size_t>(100, size_t(c.stride) - 2);
    const auto text = [&](int i) {
      std::string t = "Line " + std::to_string(i);
      t.resize(shown, '=');
      return t;
    };
    {
      std::ofstream f(p.fx.Path("TAV.HLP"), std::ios::binary | std::ios::trunc);
      std::string shortLines;
      for (int i = 1; i <= c.lines; ++i) {
        if (size_t(c.stride) == shown + 2) {
          shortLines += text(i) + "\r\n";
          continue;
        }
        f.seekp((i - 1) * c.stride);
        f << text(i);
        f.seekp(i * c.stride - 2);
        f << "\r\n";
      }
      f << shortLines;
      ASSERT_TRUE(f.good());
    }
    p.kb.Push(kEsc);
    const long grownKb = PeakGrowthKb([&] { HelpCommand(p.app); });
    const Console& s = p.Shot(p.kb.shots.size() - 1);
    for (int row = 4; row <= 25; ++row) {
      std::string want = text(row - 3);
      want.resize(80, ' ');
      EXPECT_EQ(s.Text(row, 1, 80), want) << row;
    }
    if (grownKb < 0) {
      std::cout << "  (peak memory not measured: /proc/self/clear_refs cannot be written)\n";
    } else {
      EXPECT_LT(grownKb, 8 * 1024) << "the help file is read beyond the page";
    }
  }
}

}  // namespace
}  // namespace tav::test
