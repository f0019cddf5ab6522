// The Purge Settings screen's count: the number of users the settings would
// purge, against what a real purge of the same file purges, and its line
// below the box.
#include "browser/purge_settings.h"

#include <gtest/gtest.h>

#include "browser/menu_fixture.h"
#include "startup/config.h"
#include "support/purge_fixture.h"
#include "support/test_keys.h"

namespace tav::test {
namespace {

using fixture::DateStamp;
using fixture::PurgeUser;

// Users of every kind a purge tells apart: deleted, permanent, few calls,
// old, unknown and future dates, a class without settings.
std::vector<UserRecord> MixedUsers() {
  return {PurgeUser("Sysop", 1, 100),
          PurgeUser("Twit Few", 2, 5, 0, 3),
          PurgeUser("Twit Many", 3, 5, 0, 30),
          PurgeUser("New Old", 4, 10, 0, 50, DateStamp(2024, 4, 1)),
          PurgeUser("New Recent", 5, 10, 0, 50, DateStamp(2024, 6, 10)),
          PurgeUser("New Unknown", 6, 10, 0, 50, 0),
          PurgeUser("New Future", 7, 10, 0, 1, DateStamp(2025, 1, 1)),
          PurgeUser("Reg Both", 8, 30, 0, 2, DateStamp(2024, 1, 1)),
          PurgeUser("Reg Calls Only", 9, 30, 0, 2, DateStamp(2024, 6, 14)),
          PurgeUser("Reg Days Only", 10, 30, 0, 90, DateStamp(2024, 1, 1)),
          PurgeUser("Deleted Sysop", 11, 100, 1),
          PurgeUser("Permanent", 12, 5, 2, 0),
          PurgeUser("Odd Class", 13, 77, 0, 0, 0)};
}

TEST(PurgeCount, MatchesARealPurgeForEachSetting) {
  using maint::PurgeClass;
  const std::vector<std::vector<PurgeClass>> settings = {
      // The bed's own: Twit below 10 calls, New after 30 days, Regular
      // below 5 calls and after 60 days, Sysop off.
      {{5, 1, 10, 0}, {10, 1, 0, 30}, {30, 1, 5, 60}, {100, 0, 0, 0}},
      // Everything off: the deleted users alone.
      {{5, 0, 10, 0}, {10, 0, 0, 30}, {30, 0, 5, 60}, {100, 0, 0, 0}},
      // Days only, short, and the Sysop class on with calls.
      {{5, 1, 0, 1}, {10, 1, 0, 200}, {30, 1, 0, 10}, {100, 1, 1000, 0}},
  };
  for (size_t i = 0; i < settings.size(); ++i) {
    SCOPED_TRACE(i);
    fixture::PurgeBed bed;
    bed.WriteUsers(MixedUsers());
    bed.input.classes = settings[i];
    bool complete = false;
    const std::vector<CountEntry> table =
        ReadCountTable(bed.base + ".BBS", bed.input.today, {}, complete);
    ASSERT_TRUE(complete);
    ASSERT_EQ(table.size(), MixedUsers().size());
    const int64_t counted = CountPurged(table, settings[i]);
    const maint::PurgeResult r = bed.Run();
    EXPECT_EQ(counted, int64_t(r.purged));
    EXPECT_GT(r.purged, 0u);
  }
}

TEST(PurgeCount, AStoppedScanOrAMissingFileShowsNoCount) {
  fixture::PurgeBed bed;
  bed.WriteUsers(MixedUsers());
  bool complete = true;
  EXPECT_TRUE(ReadCountTable(bed.base + ".BBS", bed.input.today, [] { return true; }, complete).empty());
  EXPECT_FALSE(complete);
  complete = true;
  ReadCountTable(bed.Path("NONE.BBS"), bed.input.today, {}, complete);
  EXPECT_FALSE(complete);
}

class PurgeCountScreen : public GlobalScreenFixture {};

// The line below the box counts the file with the settings as they stand,
// again after each change; closing leaves no trace of it.
TEST_F(PurgeCountScreen, CountsAgainOnEveryChange) {
  // Level 10 below 5 calls, purging off; two of the three users below.
  p.app.tables.classTable = {{10, "New", 'N', 0}};
  p.app.cfg.bytes[ConfigSettings::kClassLevel] = 10;
  p.app.cfg.bytes[ConfigSettings::kPurgeCalls] = 5;
  fixture::WriteUserFile(p.app.store.base + ".BBS",
                         {PurgeUser("Sysop", 1, 100), PurgeUser("A", 2, 10, 0, 1),
                          PurgeUser("B", 3, 10, 0, 2), PurgeUser("C", 4, 10, 0, 50),
                          PurgeUser("D", 5, 10, 1, 50)});
  base_ = p.kb.shots.size();
  // Keys come later than the scan, which a pending key stops.
  p.kb.Push("G");
  p.kb.Push("P");
  p.kb.Push(" ", 100);  // Prg on
  p.kb.Push(" ", 200);  // and off again
  p.kb.Push(kEsc, 300);
  p.kb.Push(kUp, 10'000);
  p.kb.Push(kEsc, 10'100);
  p.kb.Push(kEsc, 10'200);
  RunMenu();
  const Console& opened = At(0);
  EXPECT_EQ(U8(opened, 10, 40, 27), " 1 user(s) would be purged ") << U8(opened, 10, 1, 80);
  EXPECT_EQ(U8(At(1), 10, 40, 27), " 3 user(s) would be purged ");
  EXPECT_EQ(U8(At(2), 10, 40, 27), " 1 user(s) would be purged ");
  EXPECT_EQ(ScreenImage(AfterClosing()), ScreenImage(BeforeOpening()));
}

// Under a box of twelve rows the line lies on the description's frame line,
// which closing draws again.
TEST_F(PurgeCountScreen, UnderTheTallestBox) {
  MakeClasses(13);
  base_ = p.kb.shots.size();
  p.kb.Push("G");
  p.kb.Push("P");
  p.kb.Push(kEsc, 100);
  p.kb.Push(kUp, 10'000);
  p.kb.Push(kEsc, 10'100);
  p.kb.Push(kEsc, 10'200);
  RunMenu();
  EXPECT_EQ(U8(At(0), 21, 40, 27), " 0 user(s) would be purged ") << U8(At(0), 21, 1, 80);
  EXPECT_EQ(ScreenImage(AfterClosing()), ScreenImage(BeforeOpening()));
}

}  // namespace
}  // namespace tav::test
