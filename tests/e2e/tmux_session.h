#pragma once
// Runs a command in a detached tmux session on its own server socket, so the
// end-to-end tests can type keys and read the screen (with colours) back.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace tav::e2e {

// True when a tmux binary can be run.
bool TmuxAvailable();

// The test binary itself (it doubles as the terminal probe program).
std::string SelfPath();

using fixture::TempDir;

// One cell of the pane as tmux reports it: its character (UTF-8) and its
// ANSI colours (-1 = the terminal's default) and boldness.
struct PaneCell {
  std::string ch;
  int fg = -1, bg = -1;
  bool bold = false;
};
// Splits capture-pane -e rows into cells, following the SGR sequences.
std::vector<std::vector<PaneCell>> ParseCells(const std::vector<std::string>& escapedRows);

class TmuxSession {
 public:
  // Starts `script` (shell text) in an 80x25 pane, working directory `cwd`.
  TmuxSession(const TempDir& dir, const std::string& script, int cols = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The screen, one string per row; with escapes, the SGR colour sequences
  // tmux reports are kept in the text.
  std::vector<std::string> Screen(bool escapes = false);
  // The screen as cells with colours; rows and columns from 1 in At().
  std::vector<std::vector<PaneCell>> Cells() { return ParseCells(Screen(true)); }
  // Polls the screen until pred holds or ms have passed; returns the last
  // screen seen through *last when given.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, int ms = 20000,
               std::vector<std::string>* last = nullptr);
  bool WaitForText(const std::string& text, int ms = 20000);
  // tmux key names ("Home", "PgDn", "Escape", "C-s", "M-a") or literal text.
  void SendKeys(const std::string& keys);
  void SendLiteral(const std::string& text);
  void SendHex(const std::string& hexBytes);  // "1b 5b 31 7e"
  // Pastes text (bytes as they are, line ends included) as a terminal does:
  // bracketed when the program asked for bracketed paste, plain otherwise.
  void Paste(const std::string& text);
  void Resize(int cols, int rows);
  // Polls until the file named appears in the test directory.
  bool WaitForFile(const std::string& name, int ms = 20000);
  std::string Dump();  // the plain screen, for failure messages
  // A tmux format expanded for the pane ("#{cursor_flag}").
  std::string Format(const std::string& format);

 private:
  std::string Tmux(const std::string& args);  // runs tmux, returns stdout
  const TempDir& dir_;
  std::string socket_;
};

void SleepMs(int ms);


}  // namespace tav::e2e
