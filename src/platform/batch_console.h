#pragma once
#include <cstdio>
// Line output of batch runs and start-up messages (standard output). Colours
// become ANSI escapes only on a terminal with NO_COLOR unset; CP437 is written
// as UTF-8. The bell is written as the byte 7.
//
// Messages quote paths and names from the command line and the host files,
// whose bytes may be anything. So of a text given to Write only the
// message's own controls act: line ends at its start, the line end that
// ends it and a bell right before that one. Every other byte, a line end or
// bell inside the text included, shows as its glyph, as everything of
// WriteGlyphs does. A message of several lines writes them one by one.
#include <string>
#include <string_view>

namespace tav {

class BatchConsole {
 public:
  virtual ~BatchConsole() = default;
  virtual void SetFg(int fg) = 0;             // 0-15
  virtual void Write(std::string_view cp437) = 0;  // "\n" and "\a" as said above
  // Writes record text: every byte as its glyph, line ends and bells too,
  // so a byte of a record never acts on the output.
  virtual void WriteGlyphs(std::string_view cp437) { Write(cp437); }
  virtual bool IsTerminal() const { return false; }
  // Moves the cursor (terminal only; ignored elsewhere). Rows/cols from 1.
  virtual void MoveTo(int /*row*/, int /*col*/) {}
  // Clears the screen and homes the cursor (terminal only; ignored elsewhere).
  virtual void ClearScreen() {}
  virtual void Flush() {}
  // The text and its line end in one Write, so that a bell ending the
  // text rings.
  void Line(std::string_view cp437 = {}) { Write(std::string(cp437) + "\n"); }
};

// Standard output (or standard error, for a run whose standard output is
// its data). Colour escapes when that stream is a terminal and NO_COLOR is
// unset or empty; flushed at Flush and at destruction, where the
// terminal's colour is reset.
class StdoutConsole : public BatchConsole {
 public:
  explicit StdoutConsole(bool toStandardError = false);
  ~StdoutConsole() override;
  StdoutConsole(const StdoutConsole&) = delete;
  StdoutConsole& operator=(const StdoutConsole&) = delete;
  void SetFg(int fg) override;
  void Write(std::string_view cp437) override;
  void WriteGlyphs(std::string_view cp437) override;
  bool IsTerminal() const override { return tty_; }
  void MoveTo(int row, int col) override;
  void ClearScreen() override;
  void Flush() override;

 private:
  std::FILE* stream_;
  bool tty_ = false, color_ = false;
  int fg_ = -1;           // colour last sent to the terminal; -1 none yet
  bool colored_ = false;  // an escape was sent, so the end resets the colour
};

}  // namespace tav
