// The purge preview (/p -n): the lines a real purge logs, on the same
// files, and every file left byte for byte as it was.
#include "app/purge_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/purge_batch.h"
#include "maintenance/journal.h"
#include "platform/durable.h"
#include "screen/colors.h"
#include "support/doubles.h"
#include "support/host_fixture.h"
#include "support/purge_fixture.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

using fixture::DateStamp;
using fixture::PurgeUser;
namespace stdfs = std::filesystem;

class PurgePreviewTest : public ::testing::Test {
 protected:
  // Classes New 10 (below 5 calls), Regular 30 (after 30 days) and Sysop
  // 100 (off); one message area with a last-read file; tag files of slots
  // 2, 3 and 5.
  PurgePreviewTest() {
    app.tables.classTable = {{10, "New", 'N', 0}, {30, "Regular", 'R', 0}, {100, "Sysop", 'S', 0}};
    auto& b = app.cfg.bytes;
    b[ConfigSettings::kClassLevel] = 10;
    b[ConfigSettings::kClassLevel + 2] = 30;
    b[ConfigSettings::kClassLevel + 4] = 100;
    b[ConfigSettings::kPurgeCalls] = 5;
    b[ConfigSettings::kPurgeFlag] = 1;
    b[ConfigSettings::kPurgeDays + 4] = 30;
    b[ConfigSettings::kPurgeFlag + 1] = 1;
    const std::string log = bed.logPath;
    std::copy(log.begin(), log.end(), b.begin() + ConfigSettings::kLogFileName);
    app.cfg.colorScheme = 2;
    ApplyColorScheme(app);
    app.store.base = bed.base;
    app.store.userPath = bed.base + ".BBS";
    app.host.systemPath = bed.input.systemPath;
    app.host.messageAreaFile = bed.input.messageAreaFile;
    app.host.tagDirectory = bed.input.tagDirectory;

    bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Ann Deleted", 2, 10, 1),
                    PurgeUser("Bob Few Calls", 3, 10, 0, 2), PurgeUser("Cy Kept", 4, 10, 0, 50),
                    PurgeUser("Di Long Gone", 5, 30, 0, 90, DateStamp(2024, 1, 2)),
                    PurgeUser("Ed Unknown Date", 6, 30, 0, 90, 0),
                    PurgeUser("Flo Permanent", 7, 10, 2, 1),
                    // Shares Bob's slot: slot 3 stays.
                    PurgeUser("Gus Slot Three", 3, 30)});
    fixture::WriteMessageAreas(bed.input.messageAreaFile, {{bed.Path("MSG/GENERAL"), 1}});
    stdfs::create_directories(bed.Path("MSG/GENERAL"));
    fixture::WriteLastRead(bed.Path("MSG/GENERAL/LASTREAD.BBS"), 20, 2);
    for (const char* tag : {"00000002.DAT", "00000003.DAT", "00000005.DAT"})
      fixture::WriteBytes(bed.Path(std::string("Dats/") + tag), "tags");
  }

  // The preview's list: the lines between the heading's rule and the
  // first empty line.
  std::vector<std::string> ListOf(const std::string& text) const {
    const std::string rule = " " + std::string(36, '\xC4') + " " + std::string(41, '\xC4') + "\n";
    size_t at = text.find(rule);
    EXPECT_NE(at, std::string::npos) << text;
    std::istringstream in(text.substr(at + rule.size()));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line) && !line.empty();)
      if (line[0] == ' ' && line.find("Found!") == std::string::npos &&
          line.find("TAV is busy") == std::string::npos)
        out.push_back(line);
    return out;
  }

  // The texts of the log's "!" lines (after the stamp).
  std::vector<std::string> PurgedLogLines() const {
    std::istringstream in(fixture::ReadWholeFile(bed.logPath));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '!') out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> Notes;
  int Preview() {
    return RunPurgePreview(app, [this](const std::string& s) { Notes.push_back(s); });
  }

  fixture::PurgeBed bed;
  Console con;
  ScriptedKeyboard kb;
  MemoryBatchConsole pipe;
  App app{con, kb, bed.clock, pipe};
};

TEST_F(PurgePreviewTest, ListsWhatTheRealPurgeLogsAndChangesNothing) {
  const auto before = bed.Files();
  ASSERT_EQ(Preview(), 0) << pipe.text;
  EXPECT_EQ(bed.Files(), before) << "the preview changed, created or removed a file";
  EXPECT_FALSE(stdfs::exists(bed.logPath));
  const std::vector<std::string> previewed = ListOf(pipe.text);
  const std::string text = pipe.text;

  // The same files, purged for real.
  MemoryBatchConsole realOut;
  App real{con, kb, bed.clock, realOut};
  real.state() = app.state();
  ASSERT_EQ(RunPurgeBatch(real), 0) << realOut.text;
  const std::vector<std::string> logged = PurgedLogLines();
  ASSERT_EQ(previewed.size(), 4u) << text;
  ASSERT_EQ(logged.size(), previewed.size());
  for (size_t i = 0; i < logged.size(); ++i) {
    const std::string want = previewed[i].substr(1);  // without the leading blank
    EXPECT_GE(logged[i].size(), want.size());
    EXPECT_EQ(logged[i].substr(logged[i].size() - want.size()), want) << i;
  }
  EXPECT_EQ(previewed[0], " " + std::string("Ann Deleted").append(25, ' ') + " Deleted flag set.");
  // What it would touch: the last-read file (slots 2, 5, 6 are set there)
  // and the tag files of slots 2 and 5; slot 3 stays with Gus.
  // (the last-read file as the message-area file names it, a host path)
  EXPECT_NE(text.find(" Last read files it would change: 1\n   "), std::string::npos) << text;
  EXPECT_NE(text.find("GENERAL\\LASTREAD.BBS\n MTAG"), std::string::npos) << text;
  EXPECT_NE(text.find(" MTAG files it would delete: 2\n   " + bed.Path("Dats/00000002.DAT") + "\n   " +
                      bed.Path("Dats/00000005.DAT") + "\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("   Level 10 (New)           2\n   Level 30 (Regular)       2\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find(" Would purge 4 user(s).\n"), std::string::npos);
  // And the real purge did delete the two tag files, keeping slot 3's.
  EXPECT_FALSE(stdfs::exists(bed.Path("Dats/00000002.DAT")));
  EXPECT_TRUE(stdfs::exists(bed.Path("Dats/00000003.DAT")));
}

TEST_F(PurgePreviewTest, AnActiveNodeOrABusyTavIsSaidFirstAndTheFileListedAsItStands) {
  fixture::WriteBytes(bed.Path("ACTIVE1.BBS"), "");
  const auto before = bed.Files();
  ASSERT_EQ(Preview(), 0);
  EXPECT_EQ(bed.Files(), before);
  const size_t refusal = pipe.text.find(" ACTIVE*.BBS Found!  Purge Later...\a\n");
  ASSERT_NE(refusal, std::string::npos) << pipe.text;
  EXPECT_LT(refusal, pipe.text.find("Ann Deleted"));
  EXPECT_EQ(ListOf(pipe.text).size(), 4u);

  stdfs::remove(bed.Path("ACTIVE1.BBS"));
  pipe.text.clear();
  {
    std::optional<fs::WholeFileLock> held = fs::WholeFileLock::TryTake(app.store.userPath);
    ASSERT_TRUE(held);
    ASSERT_EQ(Preview(), 0);
  }
  const size_t busy = pipe.text.find(maint::BusyText(app.store.userPath) + "\a\n");
  ASSERT_NE(busy, std::string::npos) << pipe.text;
  EXPECT_LT(busy, pipe.text.find("Ann Deleted"));
  EXPECT_EQ(ListOf(pipe.text).size(), 4u);
}

TEST_F(PurgePreviewTest, ALeftoverPendingIsSaidAndLeftForTheNextWritingRun) {
  fixture::WriteBytes(bed.Path("USER.U$$"), "half a new user file");
  const auto before = bed.Files();
  ASSERT_EQ(Preview(), 0);
  EXPECT_EQ(bed.Files(), before);
  ASSERT_EQ(Notes.size(), 1u);
  EXPECT_NE(Notes[0].find("USER.U$$"), std::string::npos) << Notes[0];
  EXPECT_EQ(ListOf(pipe.text).size(), 4u);
}

TEST_F(PurgePreviewTest, NobodyToPurge) {
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Cy Kept", 4, 10, 0, 50)});
  const auto before = bed.Files();
  ASSERT_EQ(Preview(), 0);
  EXPECT_EQ(bed.Files(), before);
  EXPECT_TRUE(ListOf(pipe.text).empty());
  EXPECT_NE(pipe.text.find(" No users to purge...\n Dry run: no file was changed.\n"), std::string::npos)
      << pipe.text;
}

}  // namespace
}  // namespace tav
