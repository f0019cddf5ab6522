#pragma once
// A scripted keyboard that photographs the screen each time it hands out a
// key, so a test can see what a modal loop showed while it waited, and that
// can hold a key back until the fake clock reaches a given time.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/doubles.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "support/screen_fixture.h"

namespace tav::test {

// Records which prompt text stood in the status box each time the screen
// was handed to the terminal.
class StatusBoxConsole : public Console {
 public:
  void Flush() override { boxTexts.push_back(Text(14, 31, 23)); }
  std::vector<std::string> boxTexts;
};

class ProbeKeyboard : public Keyboard {
 public:
  ProbeKeyboard(const Console& con, const FakeClock& clock) : con_(con), clock_(clock) {}

  // A key handed out at the first poll at or after `atMs` on the fake clock.
  void Push(const std::string& keyValue, int64_t atMs = 0) { steps_.push_back({keyValue, atMs}); }
  void Type(const std::string& text) {
    for (char c : text) Push(std::string(1, c));
  }
  void PushExt(int scan) { Push(key::Ext(scan)); }

  std::string Poll() override {
    if (steps_.empty() || clock_.ms < steps_.front().atMs) {
      if (++dry_ > 1'000'000) throw ScriptExhausted();
      return {};
    }
    dry_ = 0;
    shots.push_back(con_);
    times.push_back(clock_.ms);
    std::string k = steps_.front().key;
    steps_.pop_front();
    return k;
  }
  bool KeyPending() override { return !steps_.empty() && clock_.ms >= steps_.front().atMs; }
  // A held-back key is due at its time: a clock that jumps to deadlines
  // stops there (FakeClock::jumpsToDeadlines).
  void Wait(Clock& clock, int maxMs) override {
    PassKeyWait(clock, maxMs,
                steps_.empty() ? std::nullopt : std::optional<int64_t>(steps_.front().atMs));
  }
  size_t Remaining() const { return steps_.size(); }

  std::vector<Console> shots;  // shots[i]: the screen when key i was taken
  std::vector<int64_t> times;  // the fake clock then

 private:
  struct Step {
    std::string key;
    int64_t atMs;
  };
  const Console& con_;
  const FakeClock& clock_;
  std::deque<Step> steps_;
  long dry_ = 0;
};

// The screen fixture's installation, driven through a ProbeKeyboard.
struct ProbeFixture {
  explicit ProbeFixture(int scheme = 2, int records = 3) : fx(scheme, records) { Sync(); }
  // Copies the fixture App's state (after a test changed fx.app).
  void Sync() { app.state() = fx.app.state(); }
  void SetScheme(int scheme) {
    fx.SetScheme(scheme);
    app.cfg.colorScheme = scheme;
    app.colors = fx.app.colors;
  }
  const Console& Shot(size_t i) const { return kb.shots.at(i); }

  ScreenFixture fx;
  ProbeKeyboard kb{fx.con, fx.clock};
  App app{fx.con, kb, fx.clock, fx.out};
};

inline std::string U8(const Console& c, int row, int col, int len) {
  return cp437::ToUtf8(c.Text(row, col, len));
}

}  // namespace tav::test
