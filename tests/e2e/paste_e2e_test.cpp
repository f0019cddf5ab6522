// Pastes in tmux, which brackets a paste only for a program that asked for
// it: on the record screen a paste does nothing (an Esc and a letter in it
// are no Alt key), in a field editor it is typed as text; the shell gets
// the terminal back without bracketed paste, also while tav is suspended.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"

namespace tav {
namespace {

using e2e::TempDir;
using e2e::TmuxSession;

std::string Text(const std::vector<std::string>& screen, int row, int col, int len) {
  if (int(screen.size()) < row) return "";
  const std::string line = cp437::FromUtf8(screen[size_t(row - 1)]);
  if (int(line.size()) < col) return "";
  return line.substr(size_t(col - 1), size_t(len));
}

bool RecordScreenDrawn(const std::vector<std::string>& s) {
  return Text(s, 2, 32, 19) == "Corvina User Editor" && Text(s, 24, 1, 1) == "└"_cp;
}

bool MakeDemo(const TempDir& dir) {
  const std::string mk = std::string("'") + TAV_DEMO_BINARY + "' '" + (dir / "demo") + "' >/dev/null";
  return std::system(mk.c_str()) == 0;
}

// What the shell reads after tav: one line, its bytes in hex to pasted.txt.
// A paste still bracketed would bring ESC [200~ along.
constexpr const char* kReadOneLine =
    "IFS= read -r line; printf '%s' \"$line\" | od -An -tx1 | tr -d ' \\n' > ../pasted.txt\n";

TEST(PasteE2e, TypedInAFieldEditorAndNothingOnTheRecordScreen) {
  if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeDemo(dir));
  TmuxSession tmux(dir, "cd demo\nenv TERM=xterm-256color LC_ALL=C.UTF-8 '" + std::string(TAV_BINARY) +
                            "' 2>../tav.log\necho \"EXIT=$?\" > ../exit.txt\n" + kReadOneLine +
                            "sleep 30\n");
  ASSERT_TRUE(tmux.WaitFor(RecordScreenDrawn)) << tmux.Dump() << dir.Read("tav.log");
  const std::string user = dir.Read("demo/USER.BBS").substr(0, 460);

  // As keys, Esc and a letter would take key A (row 11, col 55) away.
  ASSERT_EQ(Text(tmux.Screen(), 11, 55, 1), "A");
  tmux.Paste("\x1b" "a");
  tmux.Paste("Da");
  e2e::SleepMs(300);
  // A key after the pastes still acts: the field edit mode opens, Enter
  // edits the name, Ctrl-End empties it.
  tmux.SendKeys("e");
  tmux.SendKeys("Enter");
  tmux.SendKeys("C-End");
  ASSERT_TRUE(tmux.WaitFor([](const std::vector<std::string>& s) { return Text(s, 4, 3, 5) == "░░░░░"_cp; }))
      << tmux.Dump();
  // Line ends, a Tab and an Esc in the paste do nothing; "é" arrives as
  // UTF-8 and is typed as its CP437 letter.
  tmux.Paste("Ren\xc3\xa9\x1b\r\n\tLang");
  tmux.SendKeys("!");
  ASSERT_TRUE(tmux.WaitFor(
      [](const std::vector<std::string>& s) { return Text(s, 4, 3, 9) == "Ren\x82Lang!"; }, 15000))
      << tmux.Dump();
  EXPECT_EQ(Text(tmux.Screen(), 11, 55, 1), "A") << "the pasted Esc and letter toggled key A";
  EXPECT_EQ(dir.Read("demo/USER.BBS").substr(0, 460), user) << "a paste ended the editor";

  // Enter ends the editor, Esc the field edit mode; Quit writes the record.
  tmux.SendKeys("Enter");
  tmux.SendKeys("Escape");
  e2e::SleepMs(100);
  tmux.SendKeys("Escape");
  e2e::SleepMs(100);
  ASSERT_TRUE(tmux.WaitForText("Configuration")) << tmux.Dump();
  tmux.SendKeys("q");
  ASSERT_TRUE(tmux.WaitForFile("exit.txt")) << tmux.Dump();
  EXPECT_EQ(dir.Read("exit.txt"), "EXIT=0\n") << dir.Read("tav.log");
  EXPECT_EQ(dir.Read("demo/USER.BBS").substr(0, 10), std::string("Ren\x82Lang!") + '\0');

  // The shell's paste is plain again.
  tmux.Paste("ok\n");
  ASSERT_TRUE(tmux.WaitForFile("pasted.txt")) << tmux.Dump();
  EXPECT_EQ(dir.Read("pasted.txt"), "6f6b");
}

// kill -TSTP from another terminal (raw mode keeps Ctrl-Z a key): under a
// shell with job control tav stops with the terminal given back, bracketed
// paste off, and takes it again, paste on, when fg continues it.
TEST(PasteE2e, ASuspensionGivesTheTerminalBackWithoutBracketedPaste) {
  if (!e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (std::system("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeDemo(dir));
  // An interactive bash whose line editor asks for no bracketed paste of
  // its own, so what reaches it shows what tav left behind.
  TmuxSession tmux(dir,
                   "exec env -i PATH=/usr/bin:/bin HOME=\"$PWD\" TERM=xterm-256color LC_ALL=C.UTF-8 "
                   "PS1='PROMPT$ ' bash --norc --noprofile -i\n");
  ASSERT_TRUE(tmux.WaitForText("PROMPT$")) << tmux.Dump();
  tmux.SendLiteral("bind 'set enable-bracketed-paste off'; cd demo; '" + std::string(TAV_BINARY) +
                   "' & echo $! > ../tav.pid; fg");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor(RecordScreenDrawn)) << tmux.Dump();
  ASSERT_TRUE(tmux.WaitForFile("tav.pid"));
  std::string pid = dir.Read("tav.pid");
  pid.erase(pid.find_last_not_of("\n") + 1);

  ASSERT_EQ(std::system(("kill -TSTP " + pid).c_str()), 0);
  ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.Dump();
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
  // The shell reads the paste as typed text: "echo" prints it back.
  tmux.Paste("echo pasted-$((6*7))\n");
  ASSERT_TRUE(tmux.WaitForText("pasted-42")) << tmux.Dump();
  EXPECT_FALSE(tmux.WaitForText("200~", 100)) << tmux.Dump();

  tmux.SendLiteral("fg");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor(RecordScreenDrawn)) << tmux.Dump();
  // Bracketed again: a pasted Esc and letter take no key away.
  tmux.Paste("\x1b" "a");
  e2e::SleepMs(300);
  tmux.SendKeys("M-b");  // a real Alt key still does
  ASSERT_TRUE(tmux.WaitFor(
      [](const std::vector<std::string>& s) { return Text(s, 11, 56, 1) == "∙"_cp; }, 15000))
      << tmux.Dump();
  EXPECT_EQ(Text(tmux.Screen(), 11, 55, 1), "A") << tmux.Dump();
  tmux.SendKeys("C-c");
  ASSERT_TRUE(tmux.WaitForText("PROMPT$")) << tmux.Dump();
}

}  // namespace
}  // namespace tav
