#pragma once
// Line output of batch runs and start-up messages (standard output). Colours
// become ANSI escapes only on a terminal with NO_COLOR unset; CP437 is written
// as UTF-8. The bell is written as the byte 7.
#include <string>
#include <string_view>

namespace tav {

class BatchConsole {
 public:
  virtual ~BatchConsole() = default;
  virtual void SetFg(int fg) = 0;             // 0-15
  virtual void Write(std::string_view cp437) = 0;  // may hold "\n" and "\a"
  virtual bool IsTerminal() const { return false; }
  // Moves the cursor (terminal only; ignored elsewhere). Rows/cols from 1.
  virtual void MoveTo(int /*row*/, int /*col*/) {}
  // Clears the screen and homes the cursor (terminal only; ignored elsewhere).
  virtual void ClearScreen() {}
  virtual void Flush() {}
  void Line(std::string_view cp437 = {}) {
    Write(cp437);
    Write("\n");
  }
};

// Standard output. Colour escapes when standard output is a terminal and
// NO_COLOR is unset or empty; flushed at Flush and at destruction, where the
// terminal's colour is reset.
class StdoutConsole : public BatchConsole {
 public:
  StdoutConsole();
  ~StdoutConsole() override;
  StdoutConsole(const StdoutConsole&) = delete;
  StdoutConsole& operator=(const StdoutConsole&) = delete;
  void SetFg(int fg) override;
  void Write(std::string_view cp437) override;
  bool IsTerminal() const override { return tty_; }
  void MoveTo(int row, int col) override;
  void ClearScreen() override;
  void Flush() override;

 private:
  bool tty_ = false, color_ = false;
  int fg_ = -1;           // colour last sent to the terminal; -1 none yet
  bool colored_ = false;  // an escape was sent, so the end resets the colour
};

// For tests: collects the text (CP437) and the colour of each character.
class MemoryBatchConsole : public BatchConsole {
 public:
  void SetFg(int fg) override { fg_ = fg; }
  void Write(std::string_view cp437) override {
    text += cp437;
    colors.append(cp437.size(), char(fg_));
  }
  std::string text;
  std::string colors;  // one byte per byte of text: its foreground
 private:
  int fg_ = 7;
};

}  // namespace tav
