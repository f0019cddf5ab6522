#pragma once
// Unforeseen failures carry a three-digit code; main catches them, restores
// the terminal and prints the global handler's line (exit code 1).
// Planned ends of the process (refusals, batch runs, Quit) throw ExitProgram,
// so every way out passes through main's clean-up.
#include <stdexcept>
#include <string>

namespace tav {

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

class Failure : public std::runtime_error {
 public:
  Failure(Fail code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return int(code_); }
  Fail kind() const { return code_; }

 private:
  Fail code_;
};

[[noreturn]] inline void Throw(Fail code, const std::string& what) { throw Failure(code, what); }

struct ExitProgram {
  int code;
};

// A termination signal (SIGTERM, SIGHUP, SIGINT) ends the run: thrown by the
// key wait, never from inside a handler, so the session can write back a
// changed record and restore the terminal on its way out. Exit code 1.
struct Terminated : ExitProgram {
  explicit Terminated(int signal) : ExitProgram{1}, signalNumber(signal) {}
  int signalNumber;
};

}  // namespace tav
