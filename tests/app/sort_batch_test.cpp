// The unattended sort on the in-memory batch console: its lines and colours,
// the saved file, the key limit and the refusals with their exit codes.
#include "support/doubles.h"
#include "app/sort_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/durable.h"
#include "screen/colors.h"
#include "support/sort_fixture.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

class SortBatchTest : public ::testing::Test {
 protected:
  SortBatchTest() {
    app.cfg.colorScheme = 2;
    ApplyColorScheme(app);
    app.store.base = bed.base;
    app.store.userPath = bed.base + ".BBS";
    app.host.systemPath = bed.systemPath;
    // The bytes as written are kept in old, and the tests build the sorted file from them and
    // check the backup against them.
    old = bed.WriteUsers(fixture::ReversedLastNames(6));
    fixture::WriteBytes(bed.Path("USER.IDX"), "index");
  }
  int ColourOf(const std::string& text) const {
    const size_t at = out.text.find(text);
    return at == std::string::npos ? -1 : int(out.colors[at]);
  }
  // The output after the banner.
  std::string AfterBanner() const {
    // The first status line marks the end of the banner. If it is missing, the whole output is
    // returned, so a failed comparison shows what was printed instead.
    const size_t at = out.text.find("  Sorting ");
    return at == std::string::npos ? out.text : out.text.substr(at);
  }
  // Maps each file name to its contents, so comparing two snapshots catches a file that was added,
  // removed or altered.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(bed.dir.path()))
      files[e.path().filename().string()] = bed.dir.Read(e.path().filename().string());
    return files;
  }

  fixture::SortBed bed;
  std::string old;
  Console con;
  ScriptedKeyboard kb;
  FakeClock clock;
  MemoryBatchConsole out;
  // Declared last because it is built from the console, keyboard, clock and output above it.
  App app{con, kb, clock, out};
};

TEST_F(SortBatchTest, SortsSavesAndFinishes) {
  const std::string path = bed.base + ".BBS";
  ASSERT_EQ(RunSortBatch(app, 2, 0), 0) << out.text;  // /sL
  EXPECT_NE(out.text.find("TAV \xF9 *Corvina User Editor"), std::string::npos);  // the banner
  EXPECT_EQ(AfterBanner(), "  Sorting " + path + " file.\n  Saving sorted " + path +
                               " file.\n  Finished!\n");
  EXPECT_EQ(ColourOf("  Sorting "), app.colors.lightMagenta);
  EXPECT_EQ(ColourOf("  Saving sorted "), app.colors.lightRed);
  EXPECT_EQ(ColourOf("  Finished!"), app.colors.textFg);

  std::string sorted = fixture::RecordBytes(old, 0);
  // Record 0 keeps its place at the front. The others were written in reverse order of last name,
  // so the sorted file holds records 0, 5, 4, 3, 2, 1.
  for (int r = 5; r >= 1; --r) sorted += fixture::RecordBytes(old, r);
  EXPECT_EQ(bed.UserBytes(), sorted);
  EXPECT_EQ(bed.dir.Read("USER.BAK"), old);
  EXPECT_FALSE(bed.dir.Has("USER.IDX"));
  EXPECT_EQ(app.store.sortPrimary, 0);
}

// Each refusal: exit code 2, its text in light red with the bell, and not a
// byte of any file changed.
TEST_F(SortBatchTest, RefusalsEndWithTwoAndWriteNothing) {
  const std::string path = bed.base + ".BBS";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    uint64_t keyLimit;
    std::string text;
  } cases[] = {
      {"a node on line", [&] { fixture::WriteBytes(bed.Path("ACTIVE1.BBS"), ""); },
       maint::kSortKeyLimit, "Active File Found!  Sort/Save Later...\a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const auto before = Files();
    out.text.clear();
    out.colors.clear();
    EXPECT_EQ(RunSortBatch(app, 2, 1, c.keyLimit), 2);
    ASSERT_GE(out.text.size(), c.text.size()) << out.text;
    EXPECT_EQ(out.text.substr(out.text.size() - c.text.size()), c.text);
    EXPECT_EQ(ColourOf(c.text), app.colors.lightRed);
    EXPECT_EQ(out.text.find("  Finished!"), std::string::npos);
    // Both are refused before the save is announced.
    EXPECT_EQ(out.text.find("  Saving sorted "), std::string::npos);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(app.store.sortPrimary, 0);
  }
}

// Keys over the exact bound are sorted by the merge and saved like any
// others (the five last names hold 30 characters, and differ).
TEST_F(SortBatchTest, KeysOverTheBoundAreSortedAndSaved) {
  EXPECT_EQ(RunSortBatch(app, 2, 0, 29), 0);
  EXPECT_NE(out.text.find("  Finished!"), std::string::npos);
  std::string sorted = fixture::RecordBytes(old, 0);
  for (int r = 5; r >= 1; --r) sorted += fixture::RecordBytes(old, r);
  EXPECT_EQ(bed.UserBytes(), sorted);
  EXPECT_FALSE(bed.dir.Has("USER.S$$"));
}

TEST_F(SortBatchTest, BusyWhileAnotherTavHoldsTheLock) {
  // Holds the lock until the test ends, so the sort finds the user file taken for its whole run.
  std::optional<fs::WholeFileLock> other = fs::WholeFileLock::TryTake(bed.base + ".BBS");
  ASSERT_TRUE(other);
  EXPECT_EQ(RunSortBatch(app, 2, 0), 2);
  const std::string text = "  TAV is busy with " + bed.base + ".BBS.  Try later...\a\n";
  ASSERT_GE(out.text.size(), text.size());
  EXPECT_EQ(out.text.substr(out.text.size() - text.size()), text);
  EXPECT_EQ(bed.UserBytes(), old);
}

}  // namespace
}  // namespace tav
