// Pastes through the record screen's real loop: typed into a field editor
// as text, meaningless everywhere else (the record screen, a question box).
#include <gtest/gtest.h>

#include <string>

#include "browser/browser_entry.h"
#include "platform/keyboard.h"
#include "support/screen_fixture.h"
#include "support/test_keys.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;

constexpr char kEnter[] = "\r", kEsc[] = "\x1b", kCtrlR[] = "\x12";

TEST(PasteThroughTheLoop, TypedIntoTheFieldEditorAndIgnoredElsewhere) {
  ScreenFixture fx;
  const UserRecord before = fixture::ReadUserFile(fx.Path("USER.BBS"))[0];
  ScriptedKeyboard& kb = fx.kb;
  // On the record screen: as keys this would be Alt-A, taking key A away.
  kb.Push(key::Paste("\x1b" "a"));
  kb.Push(key::Paste("a"));
  // At the restore question a pasted Y answers nothing; N does.
  kb.Push(kCtrlR);
  kb.Push(key::Paste("Y"));
  kb.Type("N");
  // The name in the field editor: emptied, then pasted with line ends, a
  // Tab and an Esc in it; the editor stays open until Enter.
  kb.Type("E");
  kb.Push(kEnter);
  kb.Push(key::Ext(key::kCtrlEnd));
  kb.Push(key::Paste("Anna \x1b\r\n\tBerg"));
  kb.Push(key::Paste("\r"));
  kb.Type("!");
  kb.Push(kEnter);
  kb.Push(kEsc);
  kb.Push(test::kDown);  // writes record 0 back

  fx.kb.dryPollLimit = 10'000;
  EXPECT_THROW(RunBrowser(fx.app), ScriptExhausted);

  EXPECT_FALSE(fx.app.store.restoreMode);
  EXPECT_EQ(fx.app.store.currentRecord, 1);
  const UserRecord after = fixture::ReadUserFile(fx.Path("USER.BBS"))[0];
  EXPECT_EQ(after.Name(), StoreText("Anna Berg!", 36));
  EXPECT_EQ(after.Keys(), before.Keys()) << "a pasted Esc and letter toggled a key";
}

}  // namespace
}  // namespace tav
