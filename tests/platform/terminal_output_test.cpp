// The backend drawing into a file instead of a terminal: what it sends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace tav {
namespace {

namespace fsys = std::filesystem;

// Gives each test a Terminal that draws into a temporary file and reads its keys from /dev/null
// or, after OpenWithKeys, from a pipe. The fixture owns both streams and the pipe's write end. A
// test has to call Open or OpenWithKeys before it touches term_.
class TerminalOutput : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves out_ and in_ null, and TearDown still runs, hence its checks before
    // closing.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    path_ = fsys::temp_directory_path() /
            ("tav_term_out_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    out_ = std::fopen(path_.c_str(), "w");
    in_ = std::fopen("/dev/null", "r");
    ASSERT_TRUE(out_ && in_);
  }
  void TearDown() override {
    // The session goes first, while the streams it was opened on are still open.
    term_.reset();
    if (keys_ >= 0) close(keys_);
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    std::error_code ec;
    fsys::remove(path_, ec);
  }
  void Open(const char* type, int rows = 25, int cols = 80) {
    term_ = Terminal::OpenOn(out_, in_, type, rows, cols);
  }
  // A session whose keys come from a pipe; Type() sends them.
  void OpenWithKeys(int rows = 25, int cols = 80) {
    // The old session ends before its streams are closed, so a test can call this repeatedly. Each
    // call replaces the key pipe, while out_ stays the same and goes on growing.
    term_.reset();
    if (keys_ >= 0) close(keys_);
    std::fclose(in_);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    in_ = fdopen(fds[0], "r");
    keys_ = fds[1];
    Open("xterm", rows, cols);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(keys_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Everything sent to the terminal so far.
  std::string Sent() {
    // out_ is buffered, so without this flush the file could lack the latest drawing.
    std::fflush(out_);
    std::ifstream f(path_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fsys::path path_;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  // Write end of the key pipe, or -1 while the keys come from /dev/null.
  int keys_ = -1;
  std::unique_ptr<Terminal> term_;
};

TEST_F(TerminalOutput, ControlBytesAreDrawnAsGlyphsNeverAsControls) {
  Open("xterm-256color");
  Console& c = term_->console();
  std::string controls;
  for (int b = 0; b < 0x20; ++b) controls.push_back(char(b));
  controls.push_back(char(0x7f));
  c.PrintAt(5, 1, controls);
  c.PrintAt(6, 1, "┌─┐ █ ²"_cp);
  // Opening the session may already have sent bytes, so only what the flush adds is examined.
  size_t before = Sent().size();
  c.Flush();
  std::string sent = Sent().substr(before);
  // In code page 437, byte 0x01 is ☺, 0x1F is ▼ and 0x7F is ⌂.
  for (const char* glyph : {"☺", "☻", "♥", "•", "◘", "○", "◙", "♪", "↑", "↓", "←", "▼", "⌂", "┌─┐", "█", "²"})
    EXPECT_NE(sent.find(glyph), std::string::npos) << glyph;
  // Cursor movement may use BS, TAB, LF, CR and ESC; nothing else below 0x20.
  for (unsigned char ch : sent) {
    bool allowed = ch >= 0x20 || ch == 8 || ch == 9 || ch == 10 || ch == 13 || ch == 27;
    EXPECT_TRUE(allowed) << "control byte " << int(ch) << " sent";
    EXPECT_NE(ch, 0x7f);
  }
}

TEST_F(TerminalOutput, OnlyChangedCellsAreSent) {
  Open("xterm-256color");
  Console& c = term_->console();
  c.SetColors(15, 1);
  c.ClearScreen();
  // Each row is filled with one letter: row 10 gets 'A' + 10, which is K, so the Z put there later
  // is a real change.
  for (int r = 1; r <= 24; ++r) c.PrintAt(r, 1, std::string(80, char('A' + r % 26)));
  c.Flush();
  size_t full = Sent().size();
  c.Flush();
  EXPECT_EQ(Sent().size(), full) << "a flush without changes sends nothing";
  c.PrintAt(10, 40, "Z");
  c.Flush();
  std::string change = Sent().substr(full);
  size_t one = change.size();
  // 64 bytes leave room for a cursor move, the colours and one letter, but not for sending the
  // 80-cell row again.
  EXPECT_LT(one, 64u);
  // Bright white on blue: DOS 15 on 1 is ANSI 15 on 4.
  EXPECT_NE(change.find("\x1b[97m"), std::string::npos);
  EXPECT_NE(change.find("\x1b[44mZ"), std::string::npos);
  // The same text again is no change at all.
  c.PrintAt(10, 40, "Z");
  c.Flush();
  EXPECT_EQ(Sent().size() - full, one);
}

TEST_F(TerminalOutput, LastCellIsDrawnWithoutScrolling) {
  Open("xterm");
  Console& c = term_->console();
  c.PrintAt(1, 1, "top");
  // Writing the bottom right cell can make a terminal wrap and scroll everything up a line.
  c.PrintAt(25, 80, "Q");
  c.Flush();
  std::string sent = Sent();
  EXPECT_NE(sent.find('Q'), std::string::npos);
  // This asks the console, not the file: had its screen scrolled, row 1 would no longer hold the
  // text.
  EXPECT_EQ(c.Text(1, 1, 3), "top");
}

TEST_F(TerminalOutput, TooSmallTerminalShowsTheNoticeInstead) {
  Open("xterm", 20, 60);
  Console& c = term_->console();
  c.PrintAt(1, 1, "RECORD-SCREEN");
  c.Flush();
  std::string sent = Sent();
  EXPECT_NE(sent.find("tav needs a terminal of at least 80x24"), std::string::npos);
  EXPECT_EQ(sent.find("RECORD-SCREEN"), std::string::npos);
}

TEST_F(TerminalOutput, TwentyFourRowsShowEverythingButTheLastRow) {
  Open("xterm", 24, 80);
  Console& c = term_->console();
  c.PrintAt(1, 1, "TOP-ROW");
  c.PrintAt(24, 1, "ROW-24");
  c.PrintAt(25, 1, "ROW-25");
  c.Flush();
  const std::string sent = Sent();
  EXPECT_EQ(sent.find("needs a terminal"), std::string::npos);
  EXPECT_NE(sent.find("TOP-ROW"), std::string::npos);
  EXPECT_NE(sent.find("ROW-24"), std::string::npos);
  EXPECT_EQ(sent.find("ROW-25"), std::string::npos);
}

TEST_F(TerminalOutput, BracketedPasteIsOnForTheSessionOnly) {
  Open("xterm");
  term_->console().PrintAt(1, 1, "x");
  term_->console().Flush();
  const std::string during = Sent();
  EXPECT_LT(during.find("\x1b[?2004h"), during.find("x")) << "on before the first draw";
  EXPECT_EQ(during.find("\x1b[?2004l"), std::string::npos);
  term_->Restore();
  const std::string after = Sent().substr(during.size());
  const size_t off = after.find("\x1b[?2004l");
  ASSERT_NE(off, std::string::npos);
  EXPECT_EQ(off + 8, after.size()) << "sent last, after all curses sends";
}

TEST_F(TerminalOutput, CursorStaysHiddenUntilAnEditorShowsIt) {
  Open("xterm");
  Console& c = term_->console();
  c.PrintAt(24, 1, "painted, nothing edited");
  c.Flush();
  std::string sent = Sent();
  // ESC[?25l hides the cursor and ESC[?25h shows it.
  EXPECT_NE(sent.find("\x1b[?25l"), std::string::npos) << "cursor hidden";
  EXPECT_EQ(sent.find("\x1b[?25h"), std::string::npos) << "cursor never shown";
  const size_t before = sent.size();
  c.SetCursor(true);
  c.Flush();
  EXPECT_NE(Sent().substr(before).find("\x1b[?25h"), std::string::npos);
}

TEST_F(TerminalOutput, ATerminalThatCannotPlaceTheCursorIsRefused) {
  // Refused as an unknown type is, with the reason.
  try {
    Open("dumb");
    // Reached only if Open did not throw; the failure is recorded here because the handler below
    // would not run.
    ADD_FAILURE() << "dumb was accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), Fail::kTerminal);
    EXPECT_EQ(std::string(f.what()), "cannot use the terminal (TERM=dumb): it cannot move the cursor");
  }
}

TEST_F(TerminalOutput, KeysBehindTheTooSmallNoticeAreDropped) {
  struct Case {
    int rows, cols;
    std::string key;  // what the poll gives for "d"
  } cases[] = {{25, 80, "d"}, {20, 60, ""}, {23, 80, ""}, {24, 80, "d"}, {25, 79, ""}, {30, 100, "d"}};
  for (const Case& k : cases) {
    OpenWithKeys(k.rows, k.cols);
    Type("d");
    EXPECT_EQ(term_->keyboard().Poll(), k.key) << k.rows << "x" << k.cols;
    EXPECT_FALSE(term_->keyboard().KeyPending()) << "the key is gone";
  }
}

// Ctrl-C, and Q or Ctrl-C behind the too-small notice, end the session as
// SIGINT does.
TEST_F(TerminalOutput, CtrlCAndQOnTheNoticeEndTheSessionAsSigint) {
  struct Case {
    int rows;
    std::string typed;
    std::vector<std::string> keysFirst;  // what the polls give before it ends
    bool ends;
  } cases[] = {
      {25, "a\x03" "b", {"a"}, true},  // keys typed before it still count
      {25, "q", {"q"}, false},
      {20, "x\x03", {}, true},
      {20, "xq", {}, true},
      {20, "Q", {}, true},
      {20, "x\x1b[200~q\x1b[201~", {}, false},  // a pasted Q is no key
  };
  for (const Case& k : cases) {
    OpenWithKeys(k.rows, 80);
    Type(k.typed);
    Keyboard& kb = term_->keyboard();
    std::vector<std::string> got;
    bool ended = false;
    try {
      for (int i = 0; i < 5; ++i)
        if (std::string key = kb.Poll(); !key.empty()) got.push_back(key);
    } catch (const Terminated& t) {
      ended = true;
      EXPECT_EQ(t.signalNumber, SIGINT);
      EXPECT_EQ(t.exitCode, 1);
      EXPECT_TRUE(TerminationRequested()) << "later waits end too";
    }
    sig::ClearTermination();
    EXPECT_EQ(ended, k.ends) << k.rows << " rows, " << k.typed;
    EXPECT_EQ(got, k.keysFirst) << k.rows << " rows, " << k.typed;
  }
}

TEST_F(TerminalOutput, APasteIsOneValueAndNoKeyForWorkLoops) {
  OpenWithKeys();
  Keyboard& kb = term_->keyboard();
  Type("\x1b[200~\x1bq Bo\rb\x1b[201~");
  EXPECT_EQ(kb.Poll(), key::Paste("q Bob"));
  Type("\x1b[200~text\x1b[201~");
  EXPECT_FALSE(kb.KeyPending()) << "a scan does not stop for a paste";
  Type("\x1b[200~more\x1b[201~k");
  EXPECT_TRUE(kb.KeyPending());
  EXPECT_EQ(kb.Poll(), "k") << "the pastes a scan saw are gone";
}

TEST_F(TerminalOutput, AUtf8LetterWaitsASecondForItsBytes) {
  OpenWithKeys();
  Keyboard& kb = term_->keyboard();
  Type("\xc3");
  EXPECT_EQ(kb.Poll(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(80));  // past the escape delay
  EXPECT_EQ(kb.Poll(), "");
  Type("\xa9");
  EXPECT_EQ(kb.Poll(), "\x82") << "é";

  Type("\xc3");
  EXPECT_EQ(kb.Poll(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  EXPECT_EQ(kb.Poll(), "");
  Type("\xa9x");
  EXPECT_EQ(kb.Poll(), "x") << "the half letter was dropped after a second";
}

TEST_F(TerminalOutput, WaitBlocksUntilAKeyComesAndNotWhenOneIsThere) {
  OpenWithKeys();
  Keyboard& kb = term_->keyboard();
  SystemClock clock;
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Type("k");
  });
  // The key is typed about 100 ms after the thread starts, so the poll below finds it only if the
  // wait really blocked.
  kb.Wait(clock, 10'000);
  EXPECT_EQ(kb.Poll(), "k") << "the wait returned before the key came";
  later.join();

  // Both bytes are sent before the first poll, which may take b off the pipe along with a. A wait
  // that looked only at the pipe would then block until its limit, which the two-second bound
  // catches.
  Type("ab");
  EXPECT_EQ(kb.Poll(), "a");
  const auto t0 = std::chrono::steady_clock::now();
  kb.Wait(clock, 5'000);  // "b" is decoded already
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(kb.Poll(), "b");
}

TEST_F(TerminalOutput, RestoreShowsTheCursorAndIsIdempotent) {
  Open("xterm");
  Console& c = term_->console();
  c.SetCursor(false);
  c.PrintAt(3, 3, "x");
  c.Flush();
  // Measured after the flush, so the search below covers only what Restore itself sends.
  size_t before = Sent().size();
  term_->Restore();
  std::string after = Sent().substr(before);
  EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << "cursor made visible";
  size_t once = Sent().size();
  term_->Restore();
  // The console reference stays usable because term_ still exists; Restore ends the session's
  // output, not the object.
  c.PrintAt(4, 4, "y");
  c.Flush();  // a console after Restore draws nothing
  EXPECT_EQ(Sent().size(), once);
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

TEST(TooSmallNotice, WrapsAtBlanksToTheTerminalWidth) {
  // At width 10, "needs a" takes 7 columns and "terminal" would make it 16, so the line breaks
  // there; "terminal of" would be 11, so it breaks again. A word longer than the width is cut,
  // blanks at a break vanish even when doubled, and width 0 gives no lines.
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> want;
  } cases[] = {
      {"needs a terminal of 80x25", 80, {"needs a terminal of 80x25"}},
      {"needs a terminal of 80x25", 10, {"needs a", "terminal", "of 80x25"}},
      {"enlarge", 4, {"enla", "rge"}},
      {"a  b", 1, {"a", "b"}},
      {"anything", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(term::WrapWords(c.text, c.width), c.want) << c.text;
  // The real notice is checked for line length only, so this test does not depend on its wording.
  for (const std::string& line : term::WrapWords(term::TooSmallNotice(20, 70), 70))
    EXPECT_LE(line.size(), 70u);
}

}  // namespace
}  // namespace tav
