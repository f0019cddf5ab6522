// SaVe As Sorted through the real loops: the menu bar, the Global pull-down,
// the sort dialog and the save, with the files compared byte for byte, the
// records appended after the sort, the refusals and what each leaves on the
// screen.
#include "browser/save_sorted_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/menu.h"
#include "browser/menu_fixture.h"
#include "browser/menu_probe.h"
#include "browser/record_screen.h"
#include "maintenance/sort_order.h"
#include "platform/durable.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav::test {
namespace {

const std::string kEscKey = "\x1b";
constexpr int kRecords = 6;

// Record i of a file's bytes.
std::string Record(const std::string& file, int i) {
  return file.substr(size_t(i) * 460, 460);
}

std::string NameOf(const UserRecord& r) {
  const std::string n = r.Name().c_str();
  return n.substr(0, n.find_last_not_of(' ') + 1);
}

class SaveSortedRunTest : public ::testing::Test {
 protected:
  SaveSortedRunTest() {
    // Last names run against the file order: a last-name sort shows
    // records 0, 5, 4, 3, 2, 1.
    for (int i = 0; i < kRecords; ++i) {
      UserRecord r = ScreenFixture::MakeRecord(i);
      r.SetName("User" + std::to_string(i) + " L" + std::to_string(kRecords - 1 - i));
      p.fx.WriteUserRecord(i, r);
    }
    p.fx.app.store.highestRecord = kRecords - 1;
    p.fx.app.host.systemPath = p.fx.dir + "/";
    p.Sync();
    ReadRecord(app.store, 0);
    fixture::WriteBytes(Path("USER.IDX"), "index");
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  std::string Path(const std::string& name) const { return p.fx.Path(name); }
  std::string UserBytes() const { return fixture::ReadBytes(Path("USER.BBS")); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  // Opens the menu bar from the record screen as the command loop does and
  // runs `keys` in it (they must leave the menus).
  void InMenus(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) p.kb.Push(k);
    HandleCommandKey(app, kEscKey);
    ASSERT_EQ(p.kb.Remaining(), 0u);
  }
  void SortByLastName() { InMenus({"G", "S", "L", kEscKey, kEscKey}); }
  std::string FreshGlobalPullDown(int row) { return GlobalPullDownImage(app, row); }

  ProbeFixture p{2, kRecords};
  App& app = p.app;
  const ColorScheme& c = p.app.colors;
};

TEST_F(SaveSortedRunTest, SavesTheSortedViewKeepingTheOldFileAsBackup) {
  const std::string old = UserBytes();
  SortByLastName();
  HandleCommandKey(app, key::Ext(key::kDown));
  HandleCommandKey(app, key::Ext(key::kDown));  // position 2: record 4
  ASSERT_EQ(NameOf(app.store.rec), "User4 L1");
  const size_t first = p.kb.shots.size();
  InMenus({"G", "V", kEscKey, kEscKey});

  std::string sorted = Record(old, 0);
  for (int r = kRecords - 1; r >= 1; --r) sorted += Record(old, r);
  EXPECT_EQ(UserBytes(), sorted);
  EXPECT_EQ(fixture::ReadBytes(Path("USER.BAK")), old);
  EXPECT_FALSE(Exists("USER.IDX"));
  EXPECT_FALSE(Exists("USER.U$$"));
  // Sort off; the same record stands at the same position, now in file order.
  EXPECT_EQ(app.store.sortPrimary, 0);
  EXPECT_TRUE(app.store.sortOrder.empty());
  EXPECT_EQ(app.store.currentRecord, 2);
  EXPECT_EQ(NameOf(app.store.rec), "User4 L1");
  EXPECT_EQ(p.fx.Utf8(4, 3, 8), "User4 L1");

  // Offered before, greyed after; the highlight back on the first row and
  // the screen below the menus as a fresh paint of the record.
  const Console& before = p.Shot(first + 1);
  EXPECT_EQ(before.Fg(7, 53), c.lightCyan);
  const Console after = p.Shot(first + 2);
  EXPECT_EQ(U8(after, 7, 50, 16), " SaVe As Sorted ");
  EXPECT_EQ(after.Fg(7, 53), c.grey);
  EXPECT_EQ(after.Bg(5, 52), c.barBg);
  EXPECT_EQ(ScreenImage(after), FreshGlobalPullDown(5));
}

// Records that joined the view after the sort (tav's Ins, and a second
// writer such as the BBS) follow the sorted ones in file order, each once.
TEST_F(SaveSortedRunTest, RecordsAppendedAfterTheSortAreSavedOnceEachAtTheEnd) {
  SortByLastName();
  p.kb.Push("Y");
  HandleCommandKey(app, key::Ext(key::kIns));
  ASSERT_EQ(app.store.highestRecord, kRecords);
  EXPECT_EQ(app.store.currentRecord, kRecords);  // the new record, at the view's end
  UserRecord late = ScreenFixture::MakeRecord(kRecords + 1);
  late.SetName("Late Writer");
  p.fx.WriteUserRecord(kRecords + 1, late);
  const std::string old = UserBytes();
  ASSERT_EQ(old.size(), size_t(kRecords + 2) * 460);

  InMenus({"G", "V", kEscKey, kEscKey});
  std::string expected = Record(old, 0);
  for (int r = kRecords - 1; r >= 1; --r) expected += Record(old, r);
  expected += Record(old, kRecords) + Record(old, kRecords + 1);
  EXPECT_EQ(UserBytes(), expected);
  EXPECT_EQ(fixture::ReadBytes(Path("USER.BAK")), old);
  EXPECT_EQ(app.store.highestRecord, kRecords + 1);
  EXPECT_EQ(app.store.currentRecord, kRecords);
  EXPECT_EQ(app.store.rec.bytes, fixture::ReadUserFile(Path("USER.BBS"))[kRecords].bytes);
}

// Each refusal shows its message, writes nothing, and leaves the menus as
// they were; a node on line also ends the sort, so the file order is in
// view (another record at the same position).
TEST_F(SaveSortedRunTest, RefusalsShowTheirTextAndWriteNothing) {
  const std::string userPath = app.store.base + ".BBS";
  struct Case {
    const char* what;
    int arrange;  // 0 node on line, 1 another tav busy, 2 user file gone
    std::string text;
    bool sortStays;
  } cases[] = {
      {"a node on line", 0, kSaveSortedLaterText, false},
      {"another tav busy", 1, "  TAV is busy with " + userPath + ".  Try later...", true},
      {"no user file", 2, userPath + " NOT Found! ", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    p.kb.shots.clear();
    SortByLastName();
    HandleCommandKey(app, key::Ext(key::kDown));
    HandleCommandKey(app, key::Ext(key::kDown));  // position 2: record 4
    std::optional<fs::WholeFileLock> other;
    if (k.arrange == 0) fixture::WriteBytes(Path("active1.bbs"), "");
    if (k.arrange == 1) other = fs::WholeFileLock::TryTake(userPath);
    if (k.arrange == 2) std::filesystem::rename(Path("USER.BBS"), Path("GONE.BBS"));
    const std::string before = k.arrange == 2 ? "" : UserBytes();
    const std::vector<int32_t> order = app.store.sortOrder;
    const int bells = p.fx.con.Bells();
    const size_t first = p.kb.shots.size();
    InMenus({"G", "V", "x", kEscKey, kEscKey});  // x closes the message box

    const Console& message = p.Shot(first + 2);
    EXPECT_EQ(message.Text(19, 4, 52), FitMessage(k.text));
    EXPECT_EQ(p.fx.con.Bells(), bells + 1);
    if (k.arrange != 2) {
      EXPECT_EQ(UserBytes(), before);
    }
    EXPECT_FALSE(Exists("USER.BAK"));
    EXPECT_FALSE(Exists("USER.U$$"));
    EXPECT_TRUE(Exists("USER.IDX"));
    EXPECT_EQ(app.store.currentRecord, 2);
    const Console& back = p.Shot(first + 3);  // the pull-down after the message
    if (k.sortStays) {
      EXPECT_EQ(app.store.sortPrimary, kLastName);
      EXPECT_EQ(app.store.sortOrder, order);  // handed back by the save
      EXPECT_EQ(NameOf(app.store.rec), "User4 L1");
      EXPECT_EQ(back.Fg(7, 53), c.lightCyan);
    } else {
      EXPECT_EQ(app.store.sortPrimary, 0);
      EXPECT_TRUE(app.store.sortOrder.empty());
      EXPECT_EQ(NameOf(app.store.rec), "User2 L3");
      EXPECT_EQ(p.fx.Utf8(4, 3, 8), "User2 L3");
      EXPECT_EQ(back.Fg(7, 53), c.grey);
    }
    if (k.arrange != 2) {
      EXPECT_EQ(ScreenImage(back), FreshGlobalPullDown(5));
    }

    // Put the bed back for the next case.
    other.reset();
    std::filesystem::remove(Path("active1.bbs"));
    if (k.arrange == 2) std::filesystem::rename(Path("GONE.BBS"), Path("USER.BBS"));
    InMenus({"G", "S", "N", kEscKey, kEscKey});
  }
}

// Another run rewrote the user file after this session's sort (its own
// sort, a purge): the order's record numbers name other users there. The
// save refuses, writes nothing and ends the sorted view.
TEST_F(SaveSortedRunTest, AnOrderBuiltOnAReplacedFileIsRefused) {
  SortByLastName();
  const std::string old = UserBytes();
  std::string other;
  for (int r = kRecords - 1; r >= 0; --r) other += Record(old, r);
  fixture::WriteBytes(Path("USER.NEW"), other);
  std::filesystem::rename(Path("USER.NEW"), Path("USER.BBS"));
  const size_t first = p.kb.shots.size();
  InMenus({"G", "V", "x", kEscKey, kEscKey});  // x closes the message box

  EXPECT_EQ(p.Shot(first + 2).Text(19, 4, 52), FitMessage("User file changed!  Sort again..."));
  EXPECT_EQ(UserBytes(), other);
  EXPECT_FALSE(Exists("USER.BAK"));
  EXPECT_FALSE(Exists("USER.U$$"));
  EXPECT_TRUE(Exists("USER.IDX"));
  EXPECT_EQ(app.store.sortPrimary, 0);
  EXPECT_TRUE(app.store.sortOrder.empty());
  EXPECT_EQ(NameOf(app.store.rec), "User5 L0");  // the new file's record 0
  EXPECT_EQ(p.fx.Utf8(4, 3, 8), "User5 L0");
}

// With a node on line the save is refused before its status box, but as
// when the node came later: the edit in the buffer goes to the file first,
// and an order of a file replaced since the sort is told before the node.
TEST_F(SaveSortedRunTest, ANodeOnLineIsToldAfterTheWriteBackAndTheReplacedFile) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "file replaced since the sort" : "an edit in the buffer");
    SortByLastName();
    if (replaced) {
      fixture::WriteBytes(Path("USER.NEW"), UserBytes());
      std::filesystem::rename(Path("USER.NEW"), Path("USER.BBS"));
    } else {
      app.store.rec.SetCallTot(777);
      app.store.recordModified = true;
    }
    fixture::WriteBytes(Path("ACTIVE4.BBS"), "");
    const size_t first = p.kb.shots.size();
    InMenus({"G", "V", "x", kEscKey, kEscKey});  // x closes the message box

    EXPECT_EQ(p.Shot(first + 2).Text(19, 4, 52),
              FitMessage(replaced ? kSortAgainText : kSaveSortedLaterText));
    if (!replaced) {
      EXPECT_EQ(fixture::ReadUserFile(Path("USER.BBS"))[0].CallTot(), 777);
    }
    EXPECT_FALSE(app.store.recordModified);
    EXPECT_EQ(app.store.sortPrimary, 0);
    EXPECT_FALSE(Exists("USER.BAK"));
    EXPECT_FALSE(Exists("USER.U$$"));
    std::filesystem::remove(Path("ACTIVE4.BBS"));
  }
}

TEST_F(SaveSortedRunTest, TheStatusBoxShowsWhileTheFileIsWrittenAndNotForARefusal) {
  StatusBoxConsole con;
  ScriptedKeyboard kb;
  App a(con, kb, p.fx.clock, p.fx.out);
  a.state() = app.state();
  a.store.sortPrimary = kLastName;
  a.store.sortOrder = {0, 5, 4, 3, 2, 1};
  fixture::WriteBytes(Path("ACTIVE7.BBS"), "");
  EXPECT_TRUE(SaveSorted(a).declined());
  EXPECT_EQ(std::find(con.boxTexts.begin(), con.boxTexts.end(), " Saving Sorted File... "),
            con.boxTexts.end());
  EXPECT_EQ(a.store.sortPrimary, 0);

  std::filesystem::remove(Path("ACTIVE7.BBS"));
  a.store.sortPrimary = kLastName;
  a.store.sortOrder = {0, 5, 4, 3, 2, 1};
  EXPECT_TRUE(SaveSorted(a).ran());
  EXPECT_NE(std::find(con.boxTexts.begin(), con.boxTexts.end(), " Saving Sorted File... "),
            con.boxTexts.end());
  // The box is gone again: the statistics rows are the record screen's.
  EXPECT_EQ(con.Text(14, 31, 23).find("Saving"), std::string::npos);
}

}  // namespace
}  // namespace tav::test
