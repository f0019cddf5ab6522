#pragma once
// A complete App for screen tests: the in-memory console (the Console base
// class), a scripted keyboard, a fake clock (2024-06-15 12:00:00, advancing
// only when the program sleeps) and a memory batch console, on a fresh
// temporary directory that holds a small user file.
//
//   dir/USER.BBS   `records` 460-byte records ("User 1", "User 2", ...; record
//                  0 has Priv 30, the others 10), app.store.base = dir + "/USER",
//                  userPath = base + ".BBS", highestRecord = records - 1,
//                  record 0 loaded into app.store.rec, currentRecord 0
//   app.tables     access classes Twit (10), Normal (30), Sysop (100),
//                  sysopLevel 100; two protocols, two languages, archivers
//                  "None" and "ZIP"
//   app.cfg        the scheme given, date format 0 (DD/MM/YY), sound on
//   app.startup    cfgPath dir + "/TAV.CFG", helpPath dir + "/TAV.HLP"
//   app.colors     ApplyColorScheme applied
// The directory is removed when the fixture goes.
//
// Use it as a member (`ScreenFixture fx;`) or derive the gtest fixture
// ScreenTest, which exposes fx, app, con and kb.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/app.h"
#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "support/doubles.h"

namespace tav::test {

struct ScreenFixture {
  explicit ScreenFixture(int scheme = 2, int records = 3);
  ~ScreenFixture();
  ScreenFixture(const ScreenFixture&) = delete;
  ScreenFixture& operator=(const ScreenFixture&) = delete;

  Console con;
  ScriptedKeyboard kb;
  FakeClock clock;
  MemoryBatchConsole out;
  std::string dir;  // POSIX path of the temporary directory (ASCII)
  App app;

  // Sets app.cfg.colorScheme and applies it.
  void SetScheme(int scheme);
  // Fills every cell with `marker` in fg/bg, so a test can see which cells a
  // painter touched. Leaves the cursor at (1, 1).
  void Fill(char marker = '#', int fg = 13, int bg = 5);
  // True when every cell of the row still holds the Fill marker.
  bool RowUntouched(int row, char marker = '#', int fg = 13, int bg = 5) const;
  // Console text as UTF-8, for readable comparisons with source literals.
  std::string Utf8(int row, int col, int len) const;
  // Path of a file in the temporary directory.
  std::string Path(std::string_view name) const { return dir + "/" + std::string(name); }
  // Writes a record image into the user file at its number (file grows).
  void WriteUserRecord(int32_t number, const UserRecord& rec);
  // The standard fixture record for a number ("User <n+1>").
  static UserRecord MakeRecord(int32_t number);
};

// `s` written `n` times (the tests' own, so expectations do not lean on the
// drawing code's Repeat).
inline std::string Rep(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The whole screen, each cell as its character, its foreground (none for a
// blank) and its background, for comparing one screen with another.
std::string ScreenImage(const Console& con);

class ScreenTest : public ::testing::Test {
 protected:
  ScreenFixture fx;
  App& app = fx.app;
  Console& con = fx.con;
  ScriptedKeyboard& kb = fx.kb;
};

}  // namespace tav::test
