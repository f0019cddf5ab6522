#pragma once
// What a command's action reports when it is done, and what every screen
// entry point a command starts (a dialog, a run, a mode) returns: it ran,
// the operator declined (or it was not available), or Quit was chosen; and,
// for a run, the values its caller repaints afterwards. The caller (a
// record-screen key, a pull-down row) does that repaint, so one entry point
// serves both without knowing which started it.
#include <optional>

#include "browser/record_screen.h"

namespace tav {

class CommandResult {
 public:
  enum class Outcome {
    kRan,       // it ran (or changed nothing, but was not declined)
    kDeclined,  // the operator said no, or the command is not available
    kQuit,      // Quit was chosen: the command loop returns
  };

  static constexpr CommandResult Ran() { return CommandResult(Outcome::kRan); }
  static constexpr CommandResult Declined() { return CommandResult(Outcome::kDeclined); }
  static constexpr CommandResult Quit() { return CommandResult(Outcome::kQuit); }

  // The same result, asking the caller to repaint the values of `region`
  // when it ran; a declined or quitting result repaints nothing.
  constexpr CommandResult Repainting(Region region) const {
    CommandResult r = *this;
    if (r.outcome_ == Outcome::kRan) r.repaint_ = region;
    return r;
  }

  constexpr Outcome outcome() const { return outcome_; }
  constexpr bool ran() const { return outcome_ == Outcome::kRan; }
  constexpr bool declined() const { return outcome_ == Outcome::kDeclined; }
  constexpr bool quit() const { return outcome_ == Outcome::kQuit; }
  // The values the caller repaints; none when the entry point repainted
  // everything it changed itself.
  constexpr std::optional<Region> repaint() const { return repaint_; }

  friend constexpr bool operator==(const CommandResult&, const CommandResult&) = default;

 private:
  constexpr explicit CommandResult(Outcome outcome) : outcome_(outcome) {}
  Outcome outcome_;
  std::optional<Region> repaint_;
};

}  // namespace tav
