// The area editor through its real key loop: the box over the statistics
// rows, moving between the two names, retyping them and the repaint after.
#include "browser/area_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using test::ScreenFixture;

const std::string kEnter = "\r", kEsc = "\x1b";
const std::string kUp = key::Ext(key::kUp), kDown = key::Ext(key::kDown),
                  kEnd = key::Ext(key::kEnd), kCtrlEnd = key::Ext(key::kCtrlEnd);

struct AreaFixture {
  // fx must be declared ahead of the references below, which bind to parts of it in declaration
  // order; by the time this body runs they can be used.
  explicit AreaFixture(int scheme = 2) : fx(scheme) {
    rec.SetFilArea("FILES\\MAIN");
    rec.SetMsgArea("Mail\\Local");
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  // Extended keys as they are; any other string is typed key by key.
  void Push(const std::vector<std::string>& keys) {
    // An extended key is one keystroke and must be pushed whole; text such as dl\new goes in as
    // six separate keys.
    for (const auto& k : keys) key::IsExt(k) ? fx.kb.Push(k) : fx.kb.Type(k);
  }
  ScreenFixture fx;
  App& app = fx.app;
  Console& con = fx.con;
  UserRecord& rec = fx.app.store.rec;
};

TEST(AreaEditor, BoxShowsBothNamesInFull) {
  AreaFixture f;
  const ColorScheme& c = f.app.colors;
  f.rec.SetFilArea(std::string(60, 'f') + "TAIL");  // 64 characters, longer than the screen's 12
  f.fx.kb.dryPollLimit = 1000;
  EXPECT_THROW(AreaEditor(f.app), ScriptExhausted);

  // The frame takes columns 3 to 77, two corners around 73 dashes, and its shadow falls one column
  // to the right, in column 78, and one row below, in row 17.
  EXPECT_EQ(
      f.fx.Utf8(13, 3, 76), "┌" + [] {
        std::string s;
        for (int i = 0; i < 73; ++i) s += "─";
        return s;
      }() + "┐▄");
  EXPECT_EQ(f.con.Fg(13, 3), c.boxFg);
  EXPECT_EQ(f.con.Bg(13, 3), c.boxBg);
  EXPECT_EQ(f.con.Fg(13, 78), c.grey);
  EXPECT_EQ(f.fx.Utf8(14, 3, 1), "│");
  EXPECT_EQ(f.con.Text(14, 4, 7), " File: ");  // highlighted: the current item
  EXPECT_EQ(f.con.Fg(14, 4), c.brightWhite);
  EXPECT_EQ(f.con.Bg(14, 4), c.barBg);
  // The 64 characters fill columns 12 to 75, which leaves one blank before the border in column
  // 77.
  EXPECT_EQ(f.con.Text(14, 12, 64), std::string(60, 'f') + "TAIL");
  EXPECT_EQ(f.fx.Utf8(14, 76, 3), " │█");
  EXPECT_EQ(f.con.Text(15, 4, 8), " MsgA:  ");
  // A label that isn't highlighted has its key letter in a colour of its own: M in column 5
  // against s in column 6.
  EXPECT_EQ(f.con.Fg(15, 5), c.lightBlue);
  EXPECT_EQ(f.con.Fg(15, 6), c.boxFg);
  EXPECT_EQ(f.con.Bg(15, 6), c.boxBg);
  EXPECT_EQ(f.con.Text(15, 12, 12), "Mail\\Local  ");  // zero bytes as blank cells
  EXPECT_EQ(f.fx.Utf8(16, 3, 1), "└");
  EXPECT_EQ(f.fx.Utf8(16, 78, 1), "█");
  std::string shadow;
  for (int i = 0; i < 75; ++i) shadow += "▀";
  EXPECT_EQ(f.fx.Utf8(17, 4, 75), shadow);
  EXPECT_EQ(f.con.Fg(17, 4), c.grey);
}

TEST(AreaEditor, UpAndDownSwitchTheHighlightedLabel) {
  AreaFixture f;
  const ColorScheme& c = f.app.colors;
  f.Push({kUp});  // Up from File wraps to MsgA
  f.fx.kb.dryPollLimit = 1000;
  EXPECT_THROW(AreaEditor(f.app), ScriptExhausted);
  EXPECT_EQ(f.con.Text(15, 4, 7), " MsgA: ");
  EXPECT_EQ(f.con.Bg(15, 4), c.barBg);
  EXPECT_EQ(f.con.Text(14, 4, 7), " File: ");
  EXPECT_EQ(f.con.Fg(14, 5), c.lightBlue);
  EXPECT_EQ(f.con.Bg(14, 5), c.boxBg);
}

struct EditCase {
  const char* name;
  std::vector<std::string> keys;
  const char* filArea;
  const char* msgArea;
  bool modified;
};

class AreaEditorEdits : public ::testing::TestWithParam<EditCase> {};

// AreaEditor must return by itself here, so each script ends with an Esc that closes the box; an
// empty queue afterwards shows that it didn't close too early and leave keys behind.
TEST_P(AreaEditorEdits, FieldsAndModified) {
  const EditCase& c = GetParam();
  AreaFixture f;
  f.Push(c.keys);
  AreaEditor(f.app);
  EXPECT_EQ(f.fx.kb.Remaining(), 0u);
  EXPECT_EQ(f.rec.FilArea(), StoreText(c.filArea, 64));
  EXPECT_EQ(f.rec.MsgArea(), StoreText(c.msgArea, 64));
  EXPECT_EQ(f.app.store.recordModified, c.modified);
}

// F, M or Enter opens a name, Ctrl-End clears it, and the first Esc leaves the field while the
// next closes the box. Typed letters turn to upper case but old ones don't: x added to Mail\Local
// gives Mail\LocalX. files\main retyped becomes FILES\MAIN, equal to the stored name, so the
// record isn't marked as changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AreaEditorEdits,
    ::testing::Values(
        EditCase{"EscOnly", {kEsc}, "FILES\\MAIN", "Mail\\Local", false},
        EditCase{"TypedLettersUpperCased",
                 {"f", kCtrlEnd, "dl\\new", kEnter, kEsc},
                 "DL\\NEW",
                 "Mail\\Local",
                 true},
        EditCase{"OldLettersKeepTheirCase",
                 {"M", kEnd, "x", kEnter, kEsc},
                 "FILES\\MAIN",
                 "Mail\\LocalX",
                 true},
        EditCase{"MSelectsMsgA", {"m", kCtrlEnd, "q", kEnter, kEsc}, "FILES\\MAIN", "Q", true},
        EditCase{"DownThenEnterEditsMsgA",
                 {kDown, kEnter, kCtrlEnd, "z", kEnter, kEsc},
                 "FILES\\MAIN",
                 "Z",
                 true},
        EditCase{"DownFromMsgAGoesToFile",
                 {kDown, kDown, kEnter, kCtrlEnd, "z", kEnter, kEsc},
                 "Z",
                 "Mail\\Local",
                 true},
        EditCase{"EscInsideTheFieldKeepsIt",
                 {"F", kCtrlEnd, "zz", kEsc, kEsc},
                 "FILES\\MAIN",
                 "Mail\\Local",
                 false},
        EditCase{"SameTextRetyped",
                 {kEnter, kCtrlEnd, "files\\main", kEnter, kEsc},
                 "FILES\\MAIN",
                 "Mail\\Local",
                 false},
        EditCase{"OtherKeysIgnored",
                 {"x", key::Ext(key::kLeft), " ", kEsc},
                 "FILES\\MAIN",
                 "Mail\\Local",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AreaEditor, BytesAfterTheNameSurviveAnUnchangedEdit) {
  AreaFixture f;
  // The name, its NUL, eleven stale bytes and 48 zeros make up the full 64-byte field.
  const std::string raw =
      std::string("Mail", 4) + std::string(1, '\0') + "stale bytes" + std::string(48, '\0');
  f.rec.SetMsgArea(raw);
  // Leaves the field once by Enter and once by Esc, then closes the box. Rebuilding the field from
  // its visible text Mail would wipe the stale bytes.
  f.Push({"M", kEnter, "M", kEsc, kEsc});
  AreaEditor(f.app);
  EXPECT_EQ(f.rec.MsgArea(), raw);
  EXPECT_FALSE(f.app.store.recordModified);
}

TEST(AreaEditor, FinishRepaintsTheStatisticsRowsAndValues) {
  AreaFixture f;
  const ColorScheme& c = f.app.colors;
  // Set after the fixture has painted, so 1234 can appear in row 14 only if the closing editor
  // paints the values again and not just the labels.
  f.rec.SetDnKb(1234);
  f.Push({"F", kCtrlEnd, "new\\area\\name", kEnter, kEsc});
  AreaEditor(f.app);
  EXPECT_EQ(f.con.Text(13, 3, 9), "FilTday: ");
  EXPECT_EQ(f.con.Fg(13, 3), c.statsFg);
  EXPECT_EQ(f.con.Text(14, 21, 8), "    1234");
  EXPECT_EQ(f.fx.Utf8(17, 1, 80),
            "├──────────────────────┤Description:├─────────────────────┬────────────────────┤");
  EXPECT_EQ(f.con.Fg(17, 4), c.textFg);
  EXPECT_EQ(f.con.Bg(17, 4), c.screenBg);
  // The field shows twelve characters, so the thirteenth, E, is cut off.
  EXPECT_EQ(f.con.Text(8, 49, 12), "NEW\\AREA\\NAM");
}

TEST(AreaEditor, RecordKeyROpensIt) {
  AreaFixture f;
  f.Push({"m", kCtrlEnd, "x", kEnter, kEsc});
  // The keys are queued first because the editor runs inside this call.
  HandleCommandKey(f.app, "r");
  EXPECT_EQ(f.rec.MsgArea(), StoreText("X", 64));
  EXPECT_TRUE(f.app.store.recordModified);
}

}  // namespace
}  // namespace tav
