#pragma once
// How the program ends when a run cannot or must not go on. Wherever that is
// found (a refusal, a user file tav must not work on, a description that
// cannot be stored, a log that cannot be written, an unforeseen failure, a
// termination signal) a ProgramEnd is thrown; main alone catches it, gives
// the terminal back, writes the end and exits with its code, so every way
// out passes through main's clean-up.
#include <optional>
#include <stdexcept>
#include <string>

namespace tav {

// Colours of the plain console (DOS attribute numbers) an end is written in.
// kSchemeTextFg stands for the text colour of the colour scheme in force,
// which the code that finds the end may not know.
inline constexpr int kPlainFg = 7, kFailureFg = 12, kYellowFg = 14, kSchemeTextFg = -1;

// What main does with an end: `detail` on standard error; then, unless
// `text` is empty, on the plain console (the screen cleared first when
// `clearsScreen`) an empty line and `text` in `fg`, the configured sound
// character after it when `sound`, and its line end; then exit `exitCode`.
// `text` is CP437 without the line end that closes it; an empty one writes
// nothing (a refusal has said its piece where it was found).
struct ProgramEnd {
  int exitCode = 1;
  std::string text{};
  int fg = kPlainFg;
  // For texts made where the sound setting is not at hand; a text made
  // with the setting in reach holds the sound character itself.
  bool sound = false;
  bool clearsScreen = false;
  std::optional<std::string> detail{};
};

// The failure codes, one table. Shown as "P" + three digits.
enum class Fail : int {
  kOpen = 2,          // a file could not be opened
  kRead = 30,         // a read failed or came up short
  kWrite = 101,       // a write failed (disk full, read-only)
  kSeek = 25,         // an offset outside the file
  kDelete = 103,      // a file could not be deleted
  kRename = 104,      // a file could not be renamed
  kRange = 201,       // an index or count out of range in a file
  kRecordLength = 202,// a user file whose record length is 0
  kHeap = 203,        // a text without its NUL within its limit
  kTooMany = 204,     // a table with more entries than it holds
  kTerminal = 210,    // the terminal could not be set up
  kInternal = 255,
};

// An unforeseen failure: what() is its detail. Unless a caller handles it,
// it ends the program with the global handler's line, "  Exiting with
// errorlevel 1, error code = P101." and the sound character, in light red,
// the detail on standard error first.
class Failure : public std::runtime_error, public ProgramEnd {
 public:
  Failure(Fail code, const std::string& what);
  int code() const { return int(code_); }
  Fail kind() const { return code_; }

 private:
  Fail code_;
};

[[noreturn]] inline void Throw(Fail code, const std::string& what) { throw Failure(code, what); }

// A termination signal (SIGTERM, SIGHUP, SIGINT) ends the run: thrown by the
// key wait, never from inside a handler, so the session can write back a
// changed record and restore the terminal on its way out. Exit code 1,
// nothing written.
struct Terminated : ProgramEnd {
  explicit Terminated(int signal) : ProgramEnd{.exitCode = 1}, signalNumber(signal) {}
  int signalNumber;
};

}  // namespace tav
