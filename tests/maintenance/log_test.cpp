#include "support/doubles.h"
#include "maintenance/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fault_injection.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav::maint {
namespace {

using fixture::TempDir;

// The year is fixed because a log line shows only day and month.
LocalTime At(int month, int day, int h, int m, int s) {
  LocalTime t;
  t.year = 2026;
  t.month = month;
  t.day = day;
  t.hour = h;
  t.minute = m;
  t.second = s;
  return t;
}

TEST(FormatLogLine, FollowsTheHostsLayout) {
  struct Case {
    char tag;
    std::string text;
    LocalTime at;
    std::string line;
  };
  const Case cases[] = {
      {'+', "Begin, purging user base.", At(3, 5, 14, 7, 9),
       "+ 05 Mar 14:07:09 TAV  Begin, purging user base."},
      {'!', "Anna Quast  Calls < 5", At(1, 31, 0, 0, 0),
       "! 31 Jan 00:00:00 TAV  Anna Quast  Calls < 5"},
      {'+', "End", At(12, 1, 23, 59, 58), "+ 01 Dec 23:59:58 TAV  End"},
      // A name holding control bytes cannot break the line or start another.
      {'!', std::string("Bob\x07\r\nX\x1b", 8), At(6, 9, 8, 5, 3),
       "! 09 Jun 08:05:03 TAV  Bob   X "},
      // DEL is a control byte too; 0x80-0x9F are CP437 letters.
      {'!', "Rub\x7fout \x80\x9a", At(6, 9, 8, 5, 3), "! 09 Jun 08:05:03 TAV  Rub out \x80\x9a"},
      {'+', "", At(3, 5, 14, 7, 9), ""},  // the empty line has no tag
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLogLine(c.tag, c.text, c.at), c.line);
}

TEST(LogFileName, IsCutAtItsNulWithTrailingBlanksRemoved) {
  struct Case {
    std::string stored, name;
  };
  // Only what stands before the first NUL counts, so text left over from a longer name is ignored.
  // Leading blanks stay, and a name of blanks alone becomes empty.
  const Case cases[] = {
      {std::string("C:\\LOG\\TAV.LOG\0old name", 23), "C:\\LOG\\TAV.LOG"},
      {"  tav.log   ", "  tav.log"},
      {"      ", ""},
      {std::string("\0TAV.LOG", 8), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFileName(c.stored), c.name) << c.stored;
}

TEST(MaintenanceLog, AppendsWholeLinesWithCrLfThroughOneDescriptor) {
  TempDir dir;
  std::ofstream(dir / "TAV.LOG", std::ios::binary) << "host line\r\n";
  FakeClock clock;
  clock.now = At(3, 5, 14, 7, 9);
  MaintenanceLog log(dir / "tav.log", clock);  // found whatever its case
  ASSERT_TRUE(log.enabled());
  log.WriteLine('+', "");
  log.WriteLine('+', "Begin, purging user base.");
  // Enough lines to be written in several gathered writes.
  std::string want = "host line\r\n\r\n+ 05 Mar 14:07:09 TAV  Begin, purging user base.\r\n";
  // Each line takes over 60 bytes, so the loop writes more than 180,000 in all.
  for (int i = 0; i < 3000; ++i) {
    const std::string text = "User " + std::to_string(i) + std::string(30, '.');
    log.WriteLine('!', text);
    want += "! 05 Mar 14:07:09 TAV  " + text + "\r\n";
  }
  log.Flush();
  EXPECT_EQ(dir.Read("TAV.LOG"), want);
  // The existing file was used, and no second one was made in the other case.
  EXPECT_FALSE(dir.Has("tav.log"));
}

TEST(MaintenanceLog, StampsEachLineWithTheClockOfItsMillisecond) {
  TempDir dir;
  FakeClock clock;
  clock.now = At(3, 5, 14, 7, 9);
  MaintenanceLog log(dir / "TAV.LOG", clock);
  log.WriteLine('+', "Begin");
  // The millisecond count moves together with clock.now, so a stamp kept from the line before is
  // out of date and must be made anew. "B" and "End" below share a millisecond and so a stamp.
  clock.SleepMs(1);
  clock.now = At(3, 5, 14, 7, 10);
  log.WriteLine('!', "A");
  clock.SleepMs(1000);
  clock.now = At(4, 1, 0, 0, 0);
  log.WriteLine('!', "B");
  log.WriteLine('+', "End");
  log.Flush();
  EXPECT_EQ(dir.Read("TAV.LOG"),
            "+ 05 Mar 14:07:09 TAV  Begin\r\n! 05 Mar 14:07:10 TAV  A\r\n"
            "! 01 Apr 00:00:00 TAV  B\r\n+ 01 Apr 00:00:00 TAV  End\r\n");
}

TEST(MaintenanceLog, AnEmptyPathWritesNothingAndCreatesNoFile) {
  TempDir dir;
  FakeClock clock;
  MaintenanceLog log("", clock);
  EXPECT_FALSE(log.enabled());
  log.WriteLine('+', "Begin, purging user base.");
  log.Flush();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(MaintenanceLog, FailuresNameTheConfiguredPath) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ADIR");
  FakeClock clock;
  // One path lies in a directory that does not exist, the other is itself a directory. The log is
  // constructed outside the try block, so the error may come only with the first line.
  for (const std::string& path : {dir / "NODIR/TAV.LOG", dir / "ADIR"}) {
    SCOPED_TRACE(path);
    MaintenanceLog log(path, clock);
    try {
      log.WriteLine('+', "Begin, purging user base.");
      ADD_FAILURE() << "no failure at the first line";
    } catch (const LogFailure& f) {
      EXPECT_EQ(f.path, path);
    }
  }
  EXPECT_FALSE(dir.Has("NODIR"));
}

TEST(MaintenanceLog, AFullDiskFailsTheFlush) {
#ifndef TAV_FAULT_INJECTION
  GTEST_SKIP() << "built without TAV_FAULT_INJECTION";
#endif
  TempDir dir;
  FakeClock clock;
  MaintenanceLog log(dir / "TAV.LOG", clock);
  log.WriteLine('!', "Anna Quast");
  // Armed after WriteLine, so the first durable operation to fail is the write made by Flush.
  fault::Arm(1, fault::Action::kDiskFull);
  try {
    log.Flush();
    ADD_FAILURE() << "no failure";
  } catch (const LogFailure& f) {
    EXPECT_EQ(f.path, dir / "TAV.LOG");
  }
  fault::Disarm();
}

// End tells where the run's lines begin (the gathered ones written first);
// Sync writes them and flushes the file, so a failing flush fails it.
TEST(MaintenanceLog, EndIsTheLengthOnceWrittenAndSyncFlushesTheFile) {
  TempDir dir;
  FakeClock clock;
  fixture::WriteBytes(dir / "TAV.LOG", "BBS line\r\n");
  MaintenanceLog log(dir / "TAV.LOG", clock);
  EXPECT_EQ(log.End(), 10);
  log.WriteLine('+', "Begin");
  EXPECT_EQ(log.End(), 10 + 30);
  log.WriteLine('!', "Anna");
  log.Sync();
  EXPECT_EQ(fixture::ReadBytes(dir / "TAV.LOG").size(), 10u + 30 + 29);
  EXPECT_EQ(MaintenanceLog("", clock).End(), 0);
#ifdef TAV_FAULT_INJECTION
  log.WriteLine('!', "Bert");
  fault::Arm(2, fault::Action::kFlushError);  // the write goes, the flush fails
  EXPECT_THROW(log.Sync(), LogFailure);
  fault::Disarm();
#endif
}

}  // namespace
}  // namespace tav::maint
