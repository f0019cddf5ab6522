#pragma once
// The program's entry: start-up, then a batch run or the record screen.
#include <functional>
#include <string>

#include "app/messages.h"
#include "browser/app.h"
#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace tav {

// The outside world of one run, so tests can run the start-up in-process.
struct TavIo {
  BatchConsole& out;  // start-up messages and batch output
  Clock& clock;
  // Extra detail of an unforeseen failure (standard error in the binary).
  std::function<void(const std::string&)> diagnostic;
  // The interactive part (start-up step 19), given the started App (console
  // and keyboard are in-memory placeholders). Returns the exit code. The
  // binary opens the terminal here; when empty, RunTav uses the real one.
  std::function<int(App&)> interactive;
};

// Runs tav: every planned end (refusal, batch run, Quit) and every failure
// becomes the exit code; nothing escapes.
int RunTav(const ProcessEnv& env, TavIo& io);

// The interactive start on the real terminal: refuses without one, else opens
// it, runs the record browser and restores the terminal on every way out.
int RunInteractive(App& started, TavIo& io);

// main().
int MainEntry(int argc, char** argv);

}  // namespace tav
