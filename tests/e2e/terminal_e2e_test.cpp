// The terminal backend on a real terminal emulator (tmux): glyphs, colours,
// key decoding, resize, the bottom-right cell, and restoring the terminal.
// The test binary doubles as the program under test: run with
// TAV_E2E_PROBE=1, the Probe test opens the terminal and echoes every key.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/tmux_session.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/terminal.h"

namespace tav {
namespace {

using e2e::TempDir;
using e2e::TmuxSession;

std::string Hex(const std::string& key) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char ch : key) {
    if (!s.empty()) s += '.';
    s += digits[ch >> 4];
    s += digits[ch & 15];
  }
  return s;
}

void RunProbe() {
  auto term = Terminal::Open();
  Console& c = term->console();
  Keyboard& k = term->keyboard();
  {
    std::ofstream pid("probe.pid");
    pid << std::filesystem::read_symlink("/proc/self").string() << "\n";
  }
  c.SetColors(14, 1);
  c.ClearScreen();
  c.PrintAt(1, 1, "PROBE READY");
  std::string controls;
  for (int b = 1; b < 32; ++b) controls.push_back(char(b));
  controls.push_back(char(0x7f));
  c.PrintAt(2, 1, controls);
  c.PrintAt(3, 1, "┌─┐│└┘├┤┬┴┼█▄▀∙√°²"_cp);
  c.GotoXY(4, 1);
  for (int fg = 0; fg < 16; ++fg) {
    c.SetColors(fg, 0);
    c.Print(std::string(1, "0123456789ABCDEF"[fg]));
  }
  c.GotoXY(5, 1);
  for (int bg = 0; bg < 8; ++bg) {
    c.SetColors(15, bg);
    c.Print(std::string(1, char('0' + bg)));
  }
  c.SetColors(15, 4);
  c.PrintAt(25, 80, "E");
  c.SetCursor(false);
  int count = 0;
  SystemClock clock;
  for (;;) {
    std::string key = k.Poll();
    if (key.empty()) {
      k.Wait(clock, -1);
      continue;
    }
    if (key == "q") break;
    ++count;
    c.SetColors(15, 1);
    c.PrintAt(8, 1, "LAST=" + Hex(key) + "        ");
    c.PrintAt(9, 1, "N=" + std::to_string(count) + " ");
    if (key == "b") c.Bell();
    if (key == "v") c.SetCursor(true);
  }
  term->Restore();
}

TEST(TerminalProbe, Run) {
  if (!std::getenv("TAV_E2E_PROBE")) GTEST_SKIP() << "runs only inside the end-to-end tests";
  try {
    RunProbe();
  } catch (const ProgramEnd& e) {
    std::exit(e.exitCode);
  }
}

// --- the tests that drive the probe ---

class TerminalE2e : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    std::string script = "env TERM=" + std::string(GetParam()) +
                         " LC_ALL=C.UTF-8 TAV_E2E_PROBE=1 '" + e2e::SelfPath() +
                         "' --gtest_filter=TerminalProbe.Run 2>probe.log\n"
                         "echo \"EXIT=$?\" > exit.txt\n"
                         "stty -a > stty.txt\n"
                         "touch done\n"
                         "sleep 30\n";
    tmux_ = std::make_unique<TmuxSession>(dir_, script);
    ASSERT_TRUE(WaitDrawn()) << tmux_->Dump();
  }
  // The probe's screen is complete once its last cell, the "E" at (25, 80),
  // shows: a capture taken earlier may have caught it half drawn.
  bool WaitDrawn() {
    return tmux_->WaitFor([](const std::vector<std::string>& s) {
      return s.size() >= 25 && s[0].rfind("PROBE READY", 0) == 0 && !s[24].empty() &&
             s[24].back() == 'E';
    });
  }
  void TearDown() override { tmux_.reset(); }

  // Sends keys (or pastes text) and waits for the probe to count them.
  enum class Send { kKeys, kHex, kPaste };
  std::string Key(const std::string& tmuxKeys, bool hex = false) {
    return Key(tmuxKeys, hex ? Send::kHex : Send::kKeys);
  }
  std::string Key(const std::string& what, Send how) {
    std::string before = Row(9);
    if (how == Send::kHex)
      tmux_->SendHex(what);
    else if (how == Send::kPaste)
      tmux_->Paste(what);
    else
      tmux_->SendKeys(what);
    tmux_->WaitFor([&](const std::vector<std::string>& s) { return s.size() > 8 && s[8] != before; }, 15000);
    std::string last = Row(8);
    size_t eq = last.find("LAST=");
    if (eq == std::string::npos) return "(none)";
    last = last.substr(eq + 5);
    return last.substr(0, last.find(' '));
  }
  std::string Row(int r) {
    auto s = tmux_->Screen();
    return int(s.size()) >= r ? s[r - 1] : "";
  }
  void ExpectRestored(const char* exitLine) {
    ASSERT_TRUE(tmux_->WaitForFile("done")) << tmux_->Dump();
    EXPECT_EQ(dir_.Read("exit.txt"), std::string(exitLine) + "\n") << dir_.Read("probe.log");
    std::string stty = dir_.Read("stty.txt");
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1\n");
  }

  TempDir dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_P(TerminalE2e, GlyphsColoursAndTheLastCell) {
  std::vector<std::string> plain = tmux_->Screen();
  ASSERT_GE(plain.size(), 25u);
  EXPECT_EQ(plain[1], "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂");
  EXPECT_EQ(plain[2].substr(0, std::string("┌─┐│└┘├┤┬┴┼█▄▀∙√°²").size()), "┌─┐│└┘├┤┬┴┼█▄▀∙√°²");
  // The cell at (25, 80) is drawn and nothing scrolled.
  EXPECT_EQ(plain[0].substr(0, 11), "PROBE READY");
  EXPECT_EQ(plain[24].substr(plain[24].size() - 1), "E");
  std::vector<std::string> esc = tmux_->Screen(true);
  const bool sixteen = std::string(GetParam()) == "xterm-256color";
  // Row 4: DOS colours 0-15 in order; DOS 1 (blue) is ANSI 4, DOS 4 (red)
  // ANSI 1, DOS 9 (light blue) ANSI 12.
  if (sixteen) {
    EXPECT_NE(esc[3].find("\x1b[34m1"), std::string::npos) << esc[3];
    EXPECT_NE(esc[3].find("\x1b[31m4"), std::string::npos) << esc[3];
    EXPECT_NE(esc[3].find("\x1b[94m9"), std::string::npos) << esc[3];
    EXPECT_NE(esc[3].find("\x1b[93mE"), std::string::npos) << esc[3];
  } else {
    EXPECT_NE(esc[3].find("\x1b[34m1"), std::string::npos) << esc[3];
    EXPECT_NE(esc[3].find("\x1b[1m"), std::string::npos) << esc[3];
  }
  // Row 5: backgrounds; DOS 1 is ANSI 4 (44).
  EXPECT_NE(esc[4].find("\x1b[44m1"), std::string::npos) << esc[4];
  EXPECT_NE(esc[4].find("\x1b[41m4"), std::string::npos) << esc[4];
}

struct KeyCase {
  const char* send;  // tmux key names, or hex bytes when hex
  bool hex;
  const char* value;  // the key value in hex
};

TEST_P(TerminalE2e, KeysArriveAsKeyValues) {
  const KeyCase cases[] = {
      {"Home", false, "00.47"},        {"End", false, "00.4f"},       {"F1", false, "00.3b"},
      {"PPage", false, "00.49"},       {"NPage", false, "00.51"},     {"IC", false, "00.52"},
      {"DC", false, "00.53"},          {"Up", false, "00.48"},        {"Down", false, "00.50"},
      {"Left", false, "00.4b"},        {"Right", false, "00.4d"},     {"BTab", false, "00.0f"},
      {"C-End", false, "00.75"},       {"Enter", false, "0d"},        {"C-j", false, "0a"},
      {"Tab", false, "09"},            {"BSpace", false, "08"},       {"C-h", false, "08"},
      {"C-s", false, "13"},            {"C-p", false, "10"},          {"C-r", false, "12"},
      {"M-a", false, "00.1e"},         {"M-x", false, "00.2d"},       {"M-1", false, "00.78"},
      {"M-8", false, "00.7f"},         {"x", false, "78"},            {"Escape", false, "1b"},
      {"1b 5b 31 7e", true, "00.47"},  {"1b 4f 48", true, "00.47"},   {"1b 5b 37 7e", true, "00.47"},
      {"1b 5b 34 7e", true, "00.4f"},  {"1b 4f 46", true, "00.4f"},   {"1b 5b 38 7e", true, "00.4f"},
      {"1b 4f 50", true, "00.3b"},     {"1b 5b 31 31 7e", true, "00.3b"},
      {"1b 5b 31 3b 35 46", true, "00.75"}, {"1b 5b 38 5e", true, "00.75"},
      {"c3 a9", true, "82"},           {"c3 b1", true, "a4"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(Key(c.send, c.hex), c.value) << c.send;
    if (std::string(c.send) == "Escape") e2e::SleepMs(100);
  }
}

TEST_P(TerminalE2e, ResizeShowsNoticeDropsKeysThenRepaints) {
  // The probe sleeps in the key wait: the resize alone must wake it.
  tmux_->Resize(60, 20);
  EXPECT_TRUE(tmux_->WaitForText("needs a terminal of at least 80x24")) << tmux_->Dump();
  tmux_->SendKeys("x");  // typed at a screen nobody can see
  e2e::SleepMs(300);
  tmux_->Resize(80, 25);
  EXPECT_TRUE(WaitDrawn()) << tmux_->Dump();
  EXPECT_FALSE(tmux_->WaitForText("needs a terminal", 200));
  EXPECT_EQ(Row(2), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂");
  EXPECT_EQ(Row(9).find("N="), std::string::npos) << "the key acted: " << Row(8);
  EXPECT_EQ(Key("y"), "79") << "keys act again";
}

TEST_P(TerminalE2e, SlowUtf8AndPastesArriveWhole) {
  // A letter whose bytes come 60 ms apart, past the escape delay.
  tmux_->SendHex("c3");
  e2e::SleepMs(60);
  EXPECT_EQ(Key("a9", true), "82") << "é";
  // A paste is one value: NUL, NUL and its text, without Esc or line ends.
  EXPECT_EQ(Key("\x1bq\r\nx", Send::kPaste), "00.00.71.78");
  EXPECT_EQ(Key("M-q"), "00.10") << "Alt keys outside a paste";
}

TEST_P(TerminalE2e, CtrlCEndsTheSessionAsSigint) {
  tmux_->SendKeys("C-c");
  ExpectRestored("EXIT=1");
}

TEST_P(TerminalE2e, QuitRestoresTheTerminal) {
  // The probe hides the cursor; only Restore shows it again.
  tmux_->SendKeys("q");
  ExpectRestored("EXIT=0");
}

TEST_P(TerminalE2e, TermAndHupRestoreTheTerminal) {
  ASSERT_TRUE(tmux_->WaitForFile("probe.pid"));
  std::string pid = dir_.Read("probe.pid");
  pid.erase(pid.find_last_not_of("\n") + 1);
  const char* sig = std::string(GetParam()) == "xterm" ? "HUP" : "TERM";
  ASSERT_EQ(std::system(("kill -" + std::string(sig) + " " + pid).c_str()), 0);
  ExpectRestored("EXIT=1");
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalE2e, testing::Values("xterm-256color", "xterm"),
                         [](const auto& info) { return std::string(info.param) == "xterm" ? "xterm" : "xterm256"; });

}  // namespace
}  // namespace tav
