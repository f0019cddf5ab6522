#include "platform/batch_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/cp437.h"

namespace tav {
namespace {

// Runs `body` with standard output sent to `fd`, then puts it back.
void WithStdout(int fd, const std::function<void()>& body) {
  // Sends text already buffered to the real output; otherwise it would end up in the target.
  std::fflush(stdout);
  const int saved = dup(1);
  ASSERT_GE(saved, 0);
  dup2(fd, 1);
  body();
  // Flushes before descriptor 1 is put back, or buffered output of the body would miss the target.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

// Reads until end of file or an error, so the caller must make sure one of them comes.
std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(r));
  return out;
}

TEST(StdoutConsole, IntoAPipeWritesPlainUtf8WithNewlineAndBell) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  WithStdout(p[1], [] {
    StdoutConsole out;
    EXPECT_FALSE(out.IsTerminal());
    out.SetFg(14);
    out.Write("\xDA\xC4\xBF X\x01");
    out.Line(" done\a");
    out.MoveTo(5, 1);  // ignored off a terminal
    out.Write("\x18\x00"_cp);
  });
  // While a write end is open, the read in Drain would wait for more instead of seeing the end of
  // the file.
  close(p[1]);
  EXPECT_EQ(Drain(p[0]), "┌─┐ X☺ done\a\n↑ ");  // NUL shows as a blank
  close(p[0]);
}

TEST(StdoutConsole, OnlyAMessagesOwnLineEndsAndBellAct) {
  // Line ends at the start, the final one and a bell right before it act;
  // any other control byte (from a path quoted in the text) is a glyph.
  const std::pair<std::string, std::string> cases[] = {
      {"\n  \"a\x1b[2J\a\nb\" not found!\a\n", "\n  \"a←[2J•◙b\" not found!\a\n"},
      {"\n\nx\n\n", "\n\nx◙\n"},
      {"x\a", "x•"},
      {"\a\a\n", "•\a\n"},
      {"\a\n", "\a\n"},
      {"\n", "\n"},
      {"\r\x7f\x01", "♪⌂☺"},
  };
  for (const auto& [text, want] : cases) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    WithStdout(p[1], [&] { StdoutConsole().Write(text); });
    close(p[1]);
    EXPECT_EQ(Drain(p[0]), want) << testing::PrintToString(text);
    close(p[0]);
  }
}

// A pseudo-terminal stands in for the user's terminal.
class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    const char* nc = getenv("NO_COLOR");
    if (nc) savedNoColor_ = nc;
    hadNoColor_ = nc != nullptr;
  }
  void TearDown() override {
    // Puts the variable back as it was, including unset, because the tests change it for the whole
    // process.
    if (hadNoColor_) setenv("NO_COLOR", savedNoColor_.c_str(), 1);
    else unsetenv("NO_COLOR");
    close(slave_);
    close(master_);
  }
  std::string Run(const std::function<void(StdoutConsole&)>& body) {
    WithStdout(slave_, [&] {
      StdoutConsole out;
      EXPECT_TRUE(out.IsTerminal());
      body(out);
    });
    // The slave side stays open between runs, so no end of file comes; without O_NONBLOCK the last
    // read would wait forever.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    return Drain(master_);
  }
  int master_ = -1, slave_ = -1;
  bool hadNoColor_ = false;
  std::string savedNoColor_;
};

TEST_F(OnTerminal, ColoursFollowTheAnsiBitOrder) {
  unsetenv("NO_COLOR");
  // DOS and ANSI swap the red and blue bits: DOS 1 is blue, which is ANSI 4, hence 34. Colours
  // from 8 up use the 90 range, so 9 gives 94.
  struct Case {
    int dos;
    const char* escape;
  } cases[] = {{0, "\x1b[30m"},  {1, "\x1b[34m"},  {3, "\x1b[36m"},  {4, "\x1b[31m"},
               {6, "\x1b[33m"},  {7, "\x1b[37m"},  {9, "\x1b[94m"},  {11, "\x1b[96m"},
               {12, "\x1b[91m"}, {14, "\x1b[93m"}, {15, "\x1b[97m"}};
  for (const auto& c : cases) {
    const std::string got = Run([&](StdoutConsole& out) {
      out.SetFg(c.dos);
      out.Write("x");
    });
    EXPECT_EQ(got, std::string(c.escape) + "x\x1b[0m") << c.dos;
  }
}

TEST_F(OnTerminal, MovesTheCursorAndHonoursNoColor) {
  setenv("NO_COLOR", "1", 1);
  const std::string got = Run([](StdoutConsole& out) {
    out.SetFg(12);
    out.MoveTo(3, 7);
    out.Write("\xFE");
    out.Flush();
  });
  // The colour and the closing reset are both absent, while the cursor move remains, row first.
  EXPECT_EQ(got, "\x1b[3;7H■");
}

}  // namespace
}  // namespace tav
