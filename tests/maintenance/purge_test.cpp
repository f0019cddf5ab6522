#include "maintenance/purge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/signals.h"
#include "support/fault_child.h"
#include "support/host_fixture.h"
#include "support/purge_fixture.h"
#include "support/user_fixture.h"
#include "maintenance/tag_files.h"

namespace tav::maint {
namespace {

using fixture::DateStamp;
using fixture::PurgeUser;

// The 460 bytes of a record in memory. What a longer file record holds beyond them has to be added
// by the caller, as Rec does.
std::string Image(const UserRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

// Pads with blanks, or cuts, to the 36 columns a name takes in the log.
std::string Name36(std::string n) {
  n.resize(36, ' ');
  return n;
}

// A description entry as the file holds it: owner, length word, bytes.
std::string Entry(uint16_t owner, uint16_t length, std::string_view body) {
  // The length word is passed apart from the body, so a test can store one that does not fit the
  // text, such as 50 in front of "short". Both words go low byte first.
  std::string e;
  e += char(owner & 0xFF);
  e += char(owner >> 8);
  e += char(length & 0xFF);
  e += char(length >> 8);
  e += body;
  return e;
}

// A progress that runs a test's action at a chosen record and can ask for
// termination.
class Probe : public Progress {
 public:
  std::function<void(uint32_t)> onStep;
  bool terminate = false;
  std::vector<Phase> phases;
  std::vector<std::string> purged;
  std::vector<Refusal> refusals;
  void PhaseBegins(Phase p) override { phases.push_back(p); }
  void RecordStep(Phase, uint32_t i) override {
    if (onStep) onStep(i);
  }
  // The reason begins with a blank, so the joined text reads like the tail of the log line for
  // that user.
  void RecordPurged(std::string_view name, std::string_view reason) override {
    purged.push_back(std::string(name) + std::string(reason));
  }
  void Refused(Refusal r, std::string_view) override { refusals.push_back(r); }
  // Answers from the test's own flag, so a run can be abandoned without raising a real signal.
  bool TerminationPending() const override { return terminate; }
};

// --- the decision --------------------------------------------------------

TEST(PurgeDecision, Table) {
  const LocalTime today{2024, 6, 15, 9, 0, 0};
  // The values are level, flag, calls threshold and days threshold. A threshold of 0 or less is
  // not used.
  const std::vector<PurgeClass> classes = {
      {10, 1, 10, 30},   // both thresholds
      {20, 0, 10, 30},   // purging off
      {30, 2, 10, 0},    // calls only; any flag above 0 is on
      {40, 255, 0, 30},  // days only
      {10, 1, 99, 99},   // a second slot of level 10: never reached
      {50, 1, -5, -1},   // negative thresholds are not used
  };
  // Counted back from 15 June: 6 May is 25 + 15 = 40 days ago, 16 May is 30 and 17 May is 29. The
  // last two lie on either side of the 30-day threshold.
  const uint32_t day40 = DateStamp(2024, 5, 6), day30 = DateStamp(2024, 5, 16),
                 day29 = DateStamp(2024, 5, 17), future = DateStamp(2024, 6, 20);
  // The year is stored from 1980, so 44 stands for 2024.
  const uint32_t month13 = (44u << 9) | (13u << 5) | 1u;  // 2024, month 13, day 1
  // Record 0 is always kept, and status 1 goes whatever its class. Any other status but 0 is kept.
  // Status 0 goes by the first class slot with the user's level, and a user of no class stays.
  // Reaching a threshold is enough: 10 calls against 10, or 30 days against 30. A last call that
  // is no valid date meets a days threshold, while one in the future does not.
  struct Case {
    const char* what;
    int16_t status;
    // Calls use the full unsigned range. Read as a signed 16-bit value, 40,000 would be -25,536
    // and fall below the threshold of 10.
    uint16_t priv, calls;
    uint32_t lastCall;
    int64_t number;
    const char* reason;  // nullptr: kept
  } cases[] = {
      {"deleted in a class without purging", 1, 20, 500, day29, 3, " Deleted flag set."},
      {"deleted in no class", 1, 999, 500, day29, 3, " Deleted flag set."},
      {"deleted, thresholds met, keeps its reason", 1, 10, 1, day40, 3, " Deleted flag set."},
      {"record 0 deleted", 1, 10, 1, day40, 0, nullptr},
      {"record 0 below thresholds", 0, 10, 1, day40, 0, nullptr},
      {"permanent meeting every threshold", 2, 10, 1, day40, 3, nullptr},
      {"tagged", 4, 10, 1, day40, 3, nullptr},
      {"status -1", -1, 10, 1, day40, 3, nullptr},
      {"status 3", 3, 10, 1, day40, 3, nullptr},
      {"status 5", 5, 10, 1, day40, 3, nullptr},
      {"both rules", 0, 10, 5, day40, 3, " Calls less than 10 and days less than 30."},
      {"few calls, recent call", 0, 10, 5, day29, 3, " Calls less than 10."},
      {"calls equal the threshold", 0, 10, 10, day29, 3, " Calls less than 10."},
      {"many calls, old call", 0, 10, 11, day40, 3, " Days less than 30."},
      {"many calls, recent call", 0, 10, 11, day29, 3, nullptr},
      {"purging off", 0, 20, 0, 0, 3, nullptr},
      {"40,000 calls", 0, 30, 40000, day40, 3, nullptr},
      {"flag 2, few calls", 0, 30, 3, day29, 3, " Calls less than 10."},
      {"exactly TD days", 0, 40, 0, day30, 3, " Days less than 30."},
      {"one day short", 0, 40, 0, day29, 3, nullptr},
      {"unknown last call", 0, 40, 65535, 0, 3, " Days less than 30."},
      {"month 13 counts as unknown", 0, 40, 65535, month13, 3, " Days less than 30."},
      {"last call in the future", 0, 40, 0, future, 3, nullptr},
      {"negative thresholds", 0, 50, 0, 0, 3, nullptr},
      {"level of no class", 0, 77, 0, 0, 3, nullptr},
  };
  for (const Case& c : cases) {
    UserRecord r = PurgeUser("X", 1, c.priv, c.status, c.calls, c.lastCall);
    const PurgeVerdict v = PurgeDecision(r, c.number, classes, today);
    EXPECT_EQ(v.purge, c.reason != nullptr) << c.what;
    // A kept record has an empty reason.
    EXPECT_EQ(v.reason, c.reason ? c.reason : "") << c.what;
  }
}

TEST(PurgeDecision, OnlySlotsOfTheCurrentClassTableCount) {
  ConfigSettings cfg;
  auto put16 = [&](int off, uint16_t v) {
    cfg.bytes[size_t(off)] = uint8_t(v);
    cfg.bytes[size_t(off) + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](int off, int32_t v) {
    for (int i = 0; i < 4; ++i) cfg.bytes[size_t(off + i)] = uint8_t(uint32_t(v) >> (8 * i));
  };
  // Slots 0 to 2 get levels 10, 20 and 30, calls 7, 8 and 9, and flags 0, 1 and 2. Levels take 2
  // bytes a slot, the two thresholds 4 each, and the flag 1.
  for (int slot = 0; slot < 3; ++slot) {
    put16(ConfigSettings::kClassLevel + 2 * slot, uint16_t(10 * (slot + 1)));
    put32(ConfigSettings::kPurgeCalls + 4 * slot, 7 + slot);
    put32(ConfigSettings::kPurgeDays + 4 * slot, 100000 + slot);  // above 99,999: used as stored
    cfg.bytes[size_t(ConfigSettings::kPurgeFlag + slot)] = uint8_t(slot);
  }
  const std::vector<PurgeClass> classes = PurgeClassesOf(cfg, 2);
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[1].level, 20);
  EXPECT_EQ(classes[1].calls, 8);
  EXPECT_EQ(classes[1].days, 100001);
  EXPECT_EQ(classes[1].flag, 1);
  const LocalTime today{2024, 6, 15, 0, 0, 0};
  // Level 30 is held only by a stale slot beyond the class count.
  EXPECT_FALSE(PurgeDecision(PurgeUser("X", 1, 30, 0, 0, 0), 1, classes, today).purge);
  // Slot 1 has its flag on and a calls threshold of 8, so a user with 0 calls goes.
  EXPECT_TRUE(PurgeDecision(PurgeUser("X", 1, 20, 0, 0, 0), 1, classes, today).purge);
}

TEST(PurgeDecision, WholeCalendarDays) {
  // One second past midnight: 29 February is already a full day ago, because dates are compared
  // and not hours. The year from 1 March 2023 counts 366 days, as it takes in that 29 February.
  const LocalTime today{2024, 3, 1, 0, 0, 1};
  EXPECT_EQ(DaysSince(DateStamp(2024, 2, 29), today), 1);
  EXPECT_EQ(DaysSince(DateStamp(2023, 3, 1), today), 366);
  EXPECT_EQ(DaysSince(DateStamp(2024, 3, 2), today), -1);
  EXPECT_EQ(DaysSince(0, today), kUnknownDays);
  EXPECT_EQ(DaysSince((44u << 9) | (0u << 5) | 5u, today), kUnknownDays);  // month 0
}

// --- file results --------------------------------------------------------

class PurgeFiles : public ::testing::Test {
 protected:
  fixture::PurgeBed bed;
  std::string Read(const std::string& name) const { return bed.dir.Read(name); }
  // The image of a record in a file of the given record length: the 460 known bytes, then pad up
  // to that length.
  std::string Rec(const UserRecord& r, int length = 460, char pad = 0) const {
    return Image(r) + std::string(size_t(length - 460), pad);
  }
  // The image a purged record gets in the purged-users file.
  static UserRecord AsPurged(UserRecord r) {
    // A user purged for few calls is marked deleted here as well. The offset goes to 0 because the
    // description does not move along with the record.
    r.SetStatus(1);
    r.SetExtOffset(0);
    return r;
  }
  // The working files for users, descriptions and purged users. A run that gets to its end must
  // leave none of them.
  void ExpectNoTemporaries() {
    for (const char* t : {"USER.U$$", "USER.E$$", "USER.P$$"}) EXPECT_FALSE(bed.dir.Has(t)) << t;
  }
};

TEST_F(PurgeFiles, PurgedRecordsMoveAndDescriptionsAreCompacted) {
  const std::string ext = bed.Path("USER.EXT");
  UserRecord sysop = PurgeUser("Sysop", 1, 100);
  UserRecord gone = PurgeUser("Gone Deleted", 3, 30, 1);
  UserRecord kept = PurgeUser("Kept", 4, 30);
  UserRecord stranger = PurgeUser("Owner Mismatch", 5, 30);
  // Status 0 and 2 calls, so this user goes by the calls rule where "Gone Deleted" goes by its
  // flag.
  UserRecord twit = PurgeUser("Twit", 0, 5, 0, 2);
  gone.SetExtOffset(fixture::AppendDescriptionEntry(ext, 3, "gone's text"));
  kept.SetExtOffset(fixture::AppendDescriptionEntry(ext, 4, "kept's text"));
  // The entry names slot 9 as its owner while the record has slot 5. Such an entry is not taken
  // over, and the record's offset becomes 0.
  stranger.SetExtOffset(fixture::AppendDescriptionEntry(ext, 9, "someone else's"));
  bed.WriteUsers({sysop, gone, kept, stranger, twit});
  fixture::WriteBytes(bed.Path("USER.IDX"), "index");
  // Read before the run, to compare with the backups it leaves.
  const std::string oldUser = Read("USER.BBS"), oldExt = Read("USER.EXT");

  Probe probe;
  const PurgeResult r = bed.Run(probe);
  ASSERT_TRUE(r.ran());
  EXPECT_EQ(r.purged, 2u);
  EXPECT_EQ(r.clearedSlots, std::vector<uint16_t>{3});  // slot 0 is no slot
  EXPECT_TRUE(r.descriptionReplaced);
  EXPECT_FALSE(r.descriptionDeleted);

  UserRecord keptNew = kept, strangerNew = stranger;
  // The compacted file starts with the 2 bytes "C!", so the only entry kept begins at offset 2.
  keptNew.SetExtOffset(2);
  strangerNew.SetExtOffset(0);
  EXPECT_EQ(Read("USER.BBS"), Image(sysop) + Image(keptNew) + Image(strangerNew));
  // The stored length counts the closing NUL: 11 characters and 1 make 12.
  EXPECT_EQ(Read("USER.EXT"), "C!" + Entry(4, 12, std::string("kept's text") + '\0'));
  EXPECT_EQ(Read("USER.PRG"), Image(AsPurged(gone)) + Image(AsPurged(twit)));
  EXPECT_EQ(Read("USER.BAK"), oldUser);
  EXPECT_EQ(Read("USER.EXB"), oldExt);
  EXPECT_FALSE(bed.dir.Has("USER.IDX"));
  ExpectNoTemporaries();

  const std::string stamp = " 15 Jun 12:00:00 TAV  ";
  EXPECT_EQ(Read("TAV.LOG"), "\r\n+" + stamp + "Begin, purging user base.\r\n" +  //
                                 "!" + stamp + Name36("Gone Deleted") + " Deleted flag set.\r\n" +
                                 "!" + stamp + Name36("Twit") + " Calls less than 10.\r\n" + "+" +
                                 stamp + "End, purged 2 user(s).\r\n\r\n");
  EXPECT_EQ(probe.purged, (std::vector<std::string>{Name36("Gone Deleted") + " Deleted flag set.",
                                                    Name36("Twit") + " Calls less than 10."}));
  // The last-read and tag file phases follow the purge of the user file.
  EXPECT_EQ(probe.phases, (std::vector<Phase>{Phase::kPurge, Phase::kLastRead, Phase::kTagFiles}));
}

TEST_F(PurgeFiles, PurgedUsersFileGrowsOverTwoRuns) {
  UserRecord first = PurgeUser("First", 2, 10, 1), second = PurgeUser("Second", 3, 10, 1);
  const UserRecord sysop = PurgeUser("Sysop", 1, 100);
  bed.WriteUsers({sysop, first});
  ASSERT_EQ(bed.Run().purged, 1u);
  // Only the user file is written anew. USER.PRG and the backup from the first run are still there
  // when the second one starts.
  bed.WriteUsers({sysop, second});
  ASSERT_EQ(bed.Run().purged, 1u);
  EXPECT_EQ(Read("USER.PRG"), Image(AsPurged(first)) + Image(AsPurged(second)));
  EXPECT_EQ(Read("USER.BBS"), Image(sysop));
}

TEST_F(PurgeFiles, DescriptionEntriesOfEveryShape) {
  // Entries of lengths 0, 1, 166 and 167, one shared by two records, one
  // whose text runs past the end of the file.
  std::string ext = "C!";
  // Appends an entry and returns where it begins, which is the offset a record stores.
  auto add = [&](const std::string& e) {
    const int32_t at = int32_t(ext.size());
    ext += e;
    return at;
  };
  // The NUL is built by count, since a literal "\0" would make an empty string. 165 characters and
  // the NUL give 166, the longest entry that is kept.
  const std::string text165(165, 'd'), nul(1, '\0');
  const std::string e1 = Entry(2, 1, nul), e166 = Entry(3, 166, text165 + nul),
                    eShared = Entry(7, 3, "ab" + nul);
  const int32_t len0 = add(Entry(1, 0, "")), len1 = add(e1), len166 = add(e166),
                len167 = add(Entry(4, 167, text165 + "x" + nul)), shared = add(eShared),
                cut = add(Entry(8, 50, "short"));
  fixture::WriteBytes(bed.Path("USER.EXT"), ext);
  // The last two offsets point at no entry: one lies 10 bytes past the end of the file, the other
  // is negative.
  const int32_t offsets[] = {
      len0, len1, len166, len167, shared, shared, cut, int32_t(ext.size()) + 10, -5};
  const uint16_t slots[] = {1, 2, 3, 4, 7, 7, 8, 9, 10};
  std::vector<UserRecord> users;
  for (int i = 0; i < 9; ++i) {
    users.push_back(PurgeUser(std::string("U").append(std::to_string(i)), slots[i], 100));
    users.back().SetExtOffset(offsets[i]);
  }
  // Descriptions are compacted only in a run that purges somebody, so one user has to go.
  users.push_back(PurgeUser("Deleted", 11, 100, 1));
  bed.WriteUsers(users);

  ASSERT_EQ(bed.Run().purged, 1u);
  // The shared entry is written twice, so that each of its two records gets a copy of its own.
  EXPECT_EQ(Read("USER.EXT"), "C!" + e1 + e166 + eShared + eShared);
  // An entry takes 4 bytes and its text. After the 2-byte header come 5 bytes of e1, 170 of e166
  // and 7 for each shared copy, which gives the offsets 2, 7, 177 and 184. Records whose entry is
  // unusable get 0, but a negative offset stays as it was.
  const int32_t want[] = {0, 2, 7, 0, 177, 184, 0, 0, -5};
  const std::vector<UserRecord> now = fixture::ReadUserFile(bed.Path("USER.BBS"));
  ASSERT_EQ(now.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    UserRecord expect = users[size_t(i)];
    expect.SetExtOffset(want[i]);
    EXPECT_EQ(Image(now[size_t(i)]), Image(expect)) << "record " << i;
  }
}

TEST_F(PurgeFiles, NothingToPurgeLeavesEveryFileAsItWas) {
  const std::string ext = bed.Path("USER.EXT");
  UserRecord a = PurgeUser("A", 1, 100), b = PurgeUser("B", 2, 30);
  // Owner 9 against slot 2: compaction would drop this entry, so an unchanged USER.EXT shows that
  // none took place.
  b.SetExtOffset(fixture::AppendDescriptionEntry(ext, 9, "owner mismatch, never compacted"));
  bed.WriteUsers({a, b});
  fixture::WriteBytes(bed.Path("USER.IDX"), "index");
  fixture::WriteBytes(bed.Path("USER.PRG"), Image(PurgeUser("Old", 5, 10, 1)));
  auto before = bed.Files();

  const PurgeResult r = bed.Run();
  ASSERT_TRUE(r.ran());
  EXPECT_EQ(r.purged, 0u);
  auto after = bed.Files();
  // The log is the one file that may differ, as the run still writes its begin and end lines.
  after.erase("TAV.LOG");
  EXPECT_EQ(after, before);
  const std::string stamp = " 15 Jun 12:00:00 TAV  ";
  EXPECT_EQ(Read("TAV.LOG"), "\r\n+" + stamp + "Begin, purging user base.\r\n+" + stamp +
                                 "End, no users purged.\r\n\r\n");
}

TEST_F(PurgeFiles, DescriptionFileNothingPointsIntoIsDeleted) {
  fixture::AppendDescriptionEntry(bed.Path("USER.EXT"), 2, "orphan");
  // No record is given an offset into USER.EXT. The file must therefore go whether or not a user
  // is purged in the same run.
  for (bool withPurge : {false, true}) {
    std::vector<UserRecord> users = {PurgeUser("A", 1, 100), PurgeUser("B", 2, 100)};
    if (withPurge) users.push_back(PurgeUser("C", 3, 100, 1));
    bed.WriteUsers(users);
    // The second round needs this, as the run before it has deleted the file.
    fixture::AppendDescriptionEntry(bed.Path("USER.EXT"), 2, "orphan");
    const PurgeResult r = bed.Run();
    EXPECT_TRUE(r.descriptionDeleted) << withPurge;
    EXPECT_FALSE(bed.dir.Has("USER.EXT")) << withPurge;
    EXPECT_EQ(Read("USER.BBS"), Image(users[0]) + Image(users[1])) << withPurge;
  }
}

TEST_F(PurgeFiles, WiderUserFileWidensANarrowerPurgedUsersFile) {
  // 500-byte user records with their bytes 460..499 set; a purged-users
  // file of 460-byte records from earlier runs.
  UserRecord sysop = PurgeUser("Sysop", 1, 100, 0, 100, DateStamp(2024, 6, 1), 500);
  UserRecord gone = PurgeUser("Gone", 2, 10, 1, 100, DateStamp(2024, 6, 1), 500);
  gone.SetRecLen20(0);  // a later record's own RecLen20 is not the file's
  fixture::WriteUserFile(bed.base + ".BBS", {sysop, gone}, 500, "", 0xEE);
  UserRecord old1 = AsPurged(PurgeUser("Old 1", 5, 10)), old2 = AsPurged(PurgeUser("Old 2", 6, 10));
  fixture::WriteBytes(bed.Path("USER.PRG"), Image(old1) + Image(old2));

  ASSERT_EQ(bed.Run().purged, 1u);
  UserRecord old1w = old1, old2w = old2, gonep = AsPurged(gone);
  // RecLen20 counts in units of 20 bytes, so 500-byte records store 25. It is set in the old
  // records because the file they stand in has become wider.
  old1w.SetRecLen20(25);
  old2w.SetRecLen20(25);
  // The old records are filled up with zeros, while the new one keeps the 0xEE bytes it had in the
  // user file.
  EXPECT_EQ(Read("USER.PRG"), Rec(old1w, 500) + Rec(old2w, 500) + Rec(gonep, 500, '\xEE'));
  EXPECT_EQ(Read("USER.BBS"), Rec(sysop, 500, '\xEE'));
  ExpectNoTemporaries();
}

// The purged-users file keeps its own record length. A 460-byte user record gets 40 zero bytes and
// a RecLen20 of 25, and the old record with its 0xAB bytes stays as it is.
TEST_F(PurgeFiles, WiderPurgedUsersFileGetsZeroFilledRecords) {
  UserRecord sysop = PurgeUser("Sysop", 1, 100), gone = PurgeUser("Gone", 2, 10, 1);
  bed.WriteUsers({sysop, gone});
  UserRecord old = AsPurged(PurgeUser("Old", 5, 10, 0, 1, 0, 500));
  fixture::WriteUserFile(bed.Path("USER.PRG"), {old}, 500, "", 0xAB);

  ASSERT_EQ(bed.Run().purged, 1u);
  UserRecord gonep = AsPurged(gone);
  gonep.SetRecLen20(25);
  EXPECT_EQ(Read("USER.PRG"), Rec(old, 500, '\xAB') + Rec(gonep, 500));
}

TEST_F(PurgeFiles, NewPurgedUsersFileDeclaresItsRecordLength) {
  UserRecord sysop = PurgeUser("Sysop", 1, 100), gone = PurgeUser("Gone", 2, 10, 1);
  // This record becomes the first of a new USER.PRG, which must state the record length there. The
  // 0 is therefore replaced by 460 / 20 = 23.
  gone.SetRecLen20(0);
  bed.WriteUsers({sysop, gone}, 460, "XYZ");  // and a partial trailing record
  ASSERT_EQ(bed.Run().purged, 1u);
  UserRecord gonep = AsPurged(gone);
  gonep.SetRecLen20(23);
  EXPECT_EQ(Read("USER.PRG"), Image(gonep));
  // The 3 bytes after the last whole record are carried over to the new user file.
  EXPECT_EQ(Read("USER.BBS"), Image(sysop) + "XYZ");
}

TEST_F(PurgeFiles, TornPurgedUsersTailIsOverwrittenFromTheLastBoundary) {
  UserRecord sysop = PurgeUser("Sysop", 1, 100), gone = PurgeUser("Gone", 2, 10, 1);
  bed.WriteUsers({sysop, gone});
  const UserRecord old = AsPurged(PurgeUser("Old", 5, 10));
  // One whole record and 100 stray bytes. The new record starts at 460, the last multiple of the
  // record length, and covers the stray bytes completely.
  fixture::WriteBytes(bed.Path("USER.PRG"), Image(old) + std::string(100, 'T'));
  ASSERT_EQ(bed.Run().purged, 1u);
  EXPECT_EQ(Read("USER.PRG"), Image(old) + Image(AsPurged(gone)));
}

TEST_F(PurgeFiles, UnusablePurgedUsersFileStopsBeforeAnythingIsWritten) {
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1)});
  UserRecord bad = PurgeUser("Bad", 5, 10, 1);
  // 10 * 20 = 200 bytes, less than the 460 a record needs, so the file cannot be appended to.
  bad.SetRecLen20(10);
  fixture::WriteBytes(bed.Path("USER.PRG"), Image(bad));
  const auto before = bed.Files();
  EXPECT_THROW(bed.Run(), Failure);
  EXPECT_EQ(bed.Files(), before);  // not even the log
}

TEST_F(PurgeFiles, StaleTemporariesAreRemovedNotWrittenOver) {
  UserRecord sysop = PurgeUser("Sysop", 1, 100), gone = PurgeUser("Gone", 2, 10, 1);
  UserRecord kept = PurgeUser("Kept", 3, 100);
  kept.SetExtOffset(fixture::AppendDescriptionEntry(bed.Path("USER.EXT"), 3, "text"));
  bed.WriteUsers({sysop, gone, kept});
  // At 10,000 bytes these are longer than the files the run makes. Writing over one without
  // emptying it would leave a tail of S bytes in the result.
  fixture::WriteBytes(bed.Path("USER.U$$"), std::string(10000, 'S'));
  fixture::WriteBytes(bed.Path("USER.P$$"), std::string(10000, 'S'));
  fixture::WriteBytes(bed.Path("USER.E$$"), std::string(10000, 'S'));
  ASSERT_EQ(bed.Run().purged, 1u);
  EXPECT_EQ(Read("USER.BBS"), Image(sysop) + Image(kept));
  EXPECT_EQ(Read("USER.EXT"), "C!" + Entry(3, 5, std::string("text") + '\0'));
  ExpectNoTemporaries();
}

// All four records carry the deleted flag, but record 0 is never purged, so three go.
TEST_F(PurgeFiles, EveryRecordQualifyingKeepsTheFirst) {
  std::vector<UserRecord> users;
  for (int i = 0; i < 4; ++i)
    users.push_back(PurgeUser(std::string("D").append(std::to_string(i)), uint16_t(i + 1), 10, 1));
  bed.WriteUsers(users);
  ASSERT_EQ(bed.Run().purged, 3u);
  EXPECT_EQ(Read("USER.BBS"), Image(users[0]));
  EXPECT_EQ(fixture::ReadUserFile(bed.Path("USER.PRG")).size(), 3u);
}

TEST_F(PurgeFiles, SlotsStillHeldByAKeptRecordAreNotCleared) {
  fixture::WriteMessageAreas(bed.input.messageAreaFile, {{bed.dir / "AREA1", 1}});
  std::filesystem::create_directories(bed.dir / "AREA1");
  fixture::WriteLastRead(bed.dir / "AREA1/LASTREAD.BBS", 10, 2);
  // A tag file is named by the user's slot number in 8 digits.
  fixture::WriteBytes(bed.dir / "Dats/00000003.DAT", "tags of 3");
  fixture::WriteBytes(bed.dir / "Dats/00000004.DAT", "tags of 4, shared");
  // Slot 4 belongs to a purged and to a kept user. Clearing it would take the pointers and tags
  // away from the one who stays.
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 3, 10, 1),
                  PurgeUser("Shared gone", 4, 10, 1), PurgeUser("Shared kept", 4, 100)});
  const PurgeResult r = bed.Run();
  EXPECT_EQ(r.clearedSlots, std::vector<uint16_t>{3});
  EXPECT_FALSE(bed.dir.Has("Dats/00000003.DAT"));
  EXPECT_TRUE(bed.dir.Has("Dats/00000004.DAT"));
  const std::string lr = Read("AREA1/LASTREAD.BBS");
  ASSERT_EQ(lr.size(), 20u);
  // Entries are 2 bytes wide, so slot 3 is at offset 6 and slot 4 at offset 8.
  EXPECT_EQ(lr.substr(6, 2), std::string(2, '\0'));
  EXPECT_NE(lr.substr(8, 2), std::string(2, '\0'));
}

// --- refusals and abandoned runs -----------------------------------------

TEST_F(PurgeFiles, RefusalsBeforeAnythingIsOpenedCreatedOrLogged) {
  Probe probe;
  PurgeResult r = bed.Run(probe);  // no user file
  EXPECT_EQ(r.refused, Refusal::kUserFileMissing);
  EXPECT_FALSE(bed.dir.Has("TAV.LOG"));
  EXPECT_FALSE(bed.dir.Has("USER.BBS"));

  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1)});
  // The name is in lower case here and in upper case in other tests; a node counts as active
  // either way.
  fixture::WriteBytes(bed.Path("active3.bbs"), "");
  auto before = bed.Files();
  r = bed.Run(probe);
  EXPECT_EQ(r.refused, Refusal::kNodeActive);
  EXPECT_EQ(bed.Files(), before);
  std::filesystem::remove(bed.Path("active3.bbs"));

  {
    // Held until the end of this block. The run comes from the same process and must still find
    // the file busy.
    std::optional<fs::WholeFileLock> other = fs::WholeFileLock::TryTake(bed.base + ".BBS");
    ASSERT_TRUE(other);
    before = bed.Files();
    r = bed.Run(probe);
    EXPECT_EQ(r.refused, Refusal::kBusy);
    EXPECT_EQ(bed.Files(), before);
  }
  // One probe serves all three runs, so the refusals stand in the order of the calls.
  EXPECT_EQ(probe.refusals, (std::vector<Refusal>{Refusal::kUserFileMissing, Refusal::kNodeActive,
                                                  Refusal::kBusy}));
}

TEST_F(PurgeFiles, AbandonedRunsLeaveEveryFileAsItWas) {
  const std::string ext = bed.Path("USER.EXT");
  UserRecord kept = PurgeUser("Kept", 3, 100);
  kept.SetExtOffset(fixture::AppendDescriptionEntry(ext, 3, "text"));
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1), kept,
                  PurgeUser("Gone too", 4, 10, 1)});
  // The torn tail would be overwritten by a purge that goes through, so its survival shows that
  // USER.PRG was not appended to.
  fixture::WriteBytes(bed.Path("USER.PRG"), Image(AsPurged(PurgeUser("Old", 5, 10))) + "torn");
  struct Case {
    const char* what;
    std::function<void(Probe&)> arm;
    std::optional<Refusal> refusal;
  } cases[] = {
      {"a node comes on line",
       [&](Probe& p) {
         p.onStep = [&](uint32_t i) {
           // By step 2 the run has passed record 1, which qualifies, so there is purge work to
           // give up.
           if (i == 2) fixture::WriteBytes(bed.Path("ACTIVE1.BBS"), "");
         };
       },
       Refusal::kNodeActive},
      {"the user file changes",
       [&](Probe& p) {
         p.onStep = [&](uint32_t i) {
           if (i == 3) {
             std::string u = Read("USER.BBS");
             // Byte 500 lies in the second record, 40 bytes in. The file keeps its size, so the
             // size alone cannot show the change.
             u[500] ^= 1;
             fixture::WriteBytes(bed.Path("USER.BBS"), u);
             // The access time becomes now and the modification time one second after the epoch.
             // Two writes close together could carry the same time stamp, and this makes sure that
             // it differs.
             struct timespec t[2] = {{0, UTIME_NOW}, {1, 0}};
             utimensat(AT_FDCWD, bed.Path("USER.BBS").c_str(), t, 0);
           }
         };
       },
       Refusal::kUserFileChanged},
      {"a termination signal",
       [&](Probe& p) { p.onStep = [&](uint32_t i) { p.terminate = i == 2; }; },
       Refusal::kTerminated},
  };
  for (const Case& c : cases) {
    const auto before = bed.Files();
    Probe probe;
    c.arm(probe);
    const PurgeResult r = bed.Run(probe);
    EXPECT_EQ(r.refused, c.refusal) << c.what;
    auto after = bed.Files();
    // The begin lines may already be in the log when a run is given up.
    after.erase("TAV.LOG");
    after.erase("ACTIVE1.BBS");
    auto want = before;
    want.erase("TAV.LOG");
    // In this case the test itself changed the user file, so it cannot equal the earlier copy.
    if (c.refusal == Refusal::kUserFileChanged) after.erase("USER.BBS"), want.erase("USER.BBS");
    EXPECT_EQ(after, want) << c.what;
    // Otherwise the next case would be refused for an active node before its first record.
    std::filesystem::remove(bed.Path("ACTIVE1.BBS"));
  }
}

// Fails every write once the file passes `limit` bytes (no signal).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG and the
    // code under test sees an error.
    signal(SIGXFSZ, SIG_IGN);
    rlimit l = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    l.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_;
};

TEST_F(PurgeFiles, LogFailureLeavesEveryFileAsItWas) {
  UserRecord kept = PurgeUser("Kept", 3, 100);
  kept.SetExtOffset(fixture::AppendDescriptionEntry(bed.Path("USER.EXT"), 3, "text"));
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1), kept});
  fixture::WriteBytes(bed.Path("USER.PRG"), Image(AsPurged(PurgeUser("Old", 5, 10))) + "torn");
  const auto before = bed.Files();

  // At the begin line: a log in a directory that does not exist.
  bed.logPath = bed.dir / "missing/TAV.LOG";
  EXPECT_THROW(bed.Run(), LogFailure);
  EXPECT_EQ(bed.Files(), before);

  // At a "!" line: the begin lines fit, the purged user's line does not.
  bed.logPath = bed.dir / "TAV.LOG";
  const size_t limit = 8000;
  // This leaves room for 100 bytes. The empty line and the begin line take 2 + 50, and the line
  // for "Gone" another 79, which no longer fits. The user files are far below 8,000 bytes, so the
  // limit hits the log alone.
  fixture::WriteBytes(bed.logPath, std::string(limit - 100, 'L'));
  auto withLog = bed.Files();
  {
    FileSizeLimit cap(limit);
    EXPECT_THROW(bed.Run(), LogFailure);
  }
  auto after = bed.Files();
  EXPECT_GT(after["TAV.LOG"].size(), limit - 100);  // the begin lines went in
  after.erase("TAV.LOG");
  withLog.erase("TAV.LOG");
  EXPECT_EQ(after, withLog);
}

// Widening USER.PRG to the user file's record length is finished before the first user is logged.
// It changes only the layout, so it need not be undone when the log fails afterwards.
TEST_F(PurgeFiles, AWideningStaysWhenTheRunFailsLater) {
  UserRecord sysop = PurgeUser("Sysop", 1, 100, 0, 100, DateStamp(2024, 6, 1), 500);
  UserRecord gone = PurgeUser("Gone", 2, 10, 1, 100, DateStamp(2024, 6, 1), 500);
  fixture::WriteUserFile(bed.base + ".BBS", {sysop, gone}, 500);
  const UserRecord old = AsPurged(PurgeUser("Old", 5, 10));
  fixture::WriteBytes(bed.Path("USER.PRG"), Image(old));
  const std::string user = Read("USER.BBS");
  bed.logPath = bed.dir / "TAV.LOG";
  const size_t limit = 8000;
  fixture::WriteBytes(bed.logPath, std::string(limit - 100, 'L'));
  {
    FileSizeLimit cap(limit);
    EXPECT_THROW(bed.Run(), LogFailure);
  }
  UserRecord wide = old;
  // The old record alone, now with RecLen20 25 and 40 more zero bytes. "Gone" was not added.
  wide.SetRecLen20(25);
  EXPECT_EQ(Read("USER.PRG"), Rec(wide, 500));
  EXPECT_EQ(Read("USER.BBS"), user);
  ExpectNoTemporaries();
}

TEST_F(PurgeFiles, RepairPutsALeftoverDescriptionFileInPlace) {
  fixture::WriteBytes(bed.Path("USER.BBS"), Image(PurgeUser("Sysop", 1, 100)));
  fixture::WriteBytes(bed.Path("USER.EXT"), "C!old");
  fixture::WriteBytes(bed.Path("USER.E$$"), "C!new");
  // While USER.U$$ exists, the repair leaves the descriptions alone: the user file under its real
  // name still goes with the old USER.EXT.
  fixture::WriteBytes(bed.Path("USER.U$$"), "unfinished");
  EXPECT_EQ(RepairInterruptedPurge(bed.base, bed.input.systemPath), RepairOutcome::kNothingToDo);
  EXPECT_EQ(Read("USER.EXT"), "C!old");

  std::filesystem::remove(bed.Path("USER.U$$"));
  // An active node puts off a repair that is otherwise due, and it goes through once the node's
  // file is gone.
  fixture::WriteBytes(bed.Path("ACTIVE2.BBS"), "");
  EXPECT_EQ(RepairInterruptedPurge(bed.base, bed.input.systemPath), RepairOutcome::kNodeActive);
  std::filesystem::remove(bed.Path("ACTIVE2.BBS"));
  EXPECT_EQ(RepairInterruptedPurge(bed.base, bed.input.systemPath), RepairOutcome::kRepaired);
  EXPECT_EQ(Read("USER.EXT"), "C!new");
  // The replaced description file is kept as the backup, as in a normal purge.
  EXPECT_EQ(Read("USER.EXB"), "C!old");
  EXPECT_FALSE(bed.dir.Has("USER.E$$"));
}

TEST_F(PurgeFiles, ReplacedFilesKeepOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  UserRecord kept = PurgeUser("Kept", 3, 100);
  kept.SetExtOffset(fixture::AppendDescriptionEntry(bed.Path("USER.EXT"), 3, "text"));
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1), kept});
  // The two files get different owners, groups and modes, so that mixing them up would show.
  ASSERT_EQ(chown(bed.Path("USER.BBS").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(bed.Path("USER.BBS").c_str(), 0660), 0);
  ASSERT_EQ(chown(bed.Path("USER.EXT").c_str(), 2345, 6789), 0);
  ASSERT_EQ(chmod(bed.Path("USER.EXT").c_str(), 0664), 0);
  ASSERT_EQ(bed.Run().purged, 1u);
  auto owner = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(stat(bed.Path(name).c_str(), &st), 0) << name;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return std::tuple(st.st_uid, st.st_gid, st.st_mode & 07777);
  };
  EXPECT_EQ(owner("USER.BBS"), std::tuple(1234u, 5678u, 0660u));
  EXPECT_EQ(owner("USER.EXT"), std::tuple(2345u, 6789u, 0664u));
  EXPECT_EQ(owner("USER.PRG"), std::tuple(1234u, 5678u, 0660u));  // created by the purge
}

// A progress that raises a signal at a record; it stops, as every progress
// does, once a termination request is pending.
class SignalProbe : public Progress {
 public:
  std::function<void(uint32_t)> onStep;
  std::function<void(uint32_t)> onFinished;
  void RecordStep(Phase, uint32_t i) override {
    if (onStep) onStep(i);
  }
  void Finished(Phase, uint32_t purged) override {
    if (onFinished) onFinished(purged);
  }
};

TEST_F(PurgeFiles, SignalsAbandonBeforeTheReplaceAndAreHeldAfterIt) {
  const std::vector<UserRecord> users = {PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1),
                                         PurgeUser("Kept", 3, 100)};
  bed.WriteUsers(users);
  sig::PrepareBatchRun();
  sig::ClearTermination();

  // Before the first replace a termination signal abandons the run.
  SignalProbe early;
  early.onStep = [](uint32_t i) {
    if (i == 1) raise(SIGTERM);
  };
  const auto before = bed.Files();
  EXPECT_EQ(bed.Run(early).refused, Refusal::kTerminated);
  auto after = bed.Files();
  after.erase("TAV.LOG");
  auto want = before;
  want.erase("TAV.LOG");
  EXPECT_EQ(after, want);

  // From the first replace to the end log line it waits.
  sig::ClearTermination();
  bool caughtDuringReport = true;
  SignalProbe late;
  late.onFinished = [&](uint32_t) {
    raise(SIGTERM);
    caughtDuringReport = TerminationRequested();
  };
  const PurgeResult r = bed.Run(late);
  EXPECT_TRUE(r.ran());
  EXPECT_EQ(r.purged, 1u);
  EXPECT_FALSE(caughtDuringReport);
  EXPECT_TRUE(TerminationRequested());
  const std::string log = Read("TAV.LOG");
  EXPECT_NE(log.find("End, purged 1 user(s).\r\n\r\n"), std::string::npos);
  sig::ClearTermination();
}

// --- the BBS writing while the user file is replaced -----------------------

#ifdef TAV_FAULT_INJECTION
// The BBS at one moment of a run: the hook's observer calls the test's
// action just before each durable operation.
// `to` is the new name of a link or rename.
using OperationAction = std::function<void(fault::Op, const std::string& path, const std::string& to)>;
OperationAction gBeforeOperation;
void CallBeforeOperation(fault::Op op, const char* path, const char* to) {
  if (gBeforeOperation) gBeforeOperation(op, path ? path : "", to ? to : "");
}
struct BeforeEachOperation {
  explicit BeforeEachOperation(OperationAction act) {
    gBeforeOperation = std::move(act);
    fault::Observe(&CallBeforeOperation);
  }
  ~BeforeEachOperation() {
    fault::Observe(nullptr);
    gBeforeOperation = nullptr;
  }
};

// As the BBS writes: the file opened by name, written, closed.
void WriteByName(const std::string& path, int64_t at, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
  ::close(fd);
}
void AppendByName(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}
bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
void Patch(std::string& image, int at, std::string_view bytes) { image.replace(size_t(at), bytes.size(), bytes); }

class LateWrites : public Probe {
 public:
  void AppendNotCarried(std::string_view name, int64_t bytes, std::string_view text) override {
    notCarried.push_back(std::string(name) + " " + std::to_string(bytes) + ": " + std::string(text));
  }
  void LateWritesCarried(int64_t c, int64_t a) override {
    changed = c;
    appended = a;
  }
  std::vector<std::string> notCarried;
  int64_t changed = -1, appended = -1;
};

// Between the last look and the rename the BBS changes a kept user and a
// purged one in the old file and appends a user and the start of another;
// right after the rename it changes the kept user in the new file. Every
// change reaches the new files (the purged user's its purged-users copy),
// the new file's own change stays, and so does the new description offset
// (the run's own field). Where both files changed the same field the new
// file's value, the later one, stands. The record still partial is left
// out, reported and logged. Both with a user file the BBS wrote just before
// the run and with one it had left alone for an hour (whose size and time
// alone then tell that it was written again).
TEST_F(PurgeFiles, WhatTheBBSWritesDuringTheReplaceReachesTheNewFiles) {
  for (bool aged : {false, true}) {
    SCOPED_TRACE(aged ? "user file written an hour ago" : "user file just written");
    fixture::PurgeBed bed;
    UserRecord sysop = PurgeUser("Sysop", 1, 100), gone = PurgeUser("Gone", 2, 10, 1);
    UserRecord kept = PurgeUser("Kept", 3, 100), late = PurgeUser("Late", 4, 100);
    kept.SetExtOffset(fixture::AppendDescriptionEntry(bed.Path("USER.EXT"), 3, "kept's text"));
    late.SetExtOffset(kept.ExtOffset());
    bed.WriteUsers({sysop, gone, kept});
    const std::string user = bed.Path("USER.BBS");
    if (aged)
      std::filesystem::last_write_time(
          user, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    bed.input.clock = &bed.clock;
    constexpr int kCity = UserRecord::kCityOff, kAlias = UserRecord::kAliasOff;
    constexpr int kPhone = UserRecord::kPhoneOff;
    int stage = 0;
    BeforeEachOperation bbs([&](fault::Op op, const std::string&, const std::string& to) {
      if (stage == 0 && op == fault::Op::kRename && EndsWith(to, "/USER.BBS")) {
        stage = 1;
        WriteByName(user, 2 * 460 + kCity, "Old City");
        WriteByName(user, 1 * 460 + kCity, "Gone City");
        WriteByName(user, kPhone, "111");
        AppendByName(user, Image(late) + std::string(100, 'x'));
      } else if (stage == 1) {  // the operation after the rename
        stage = 2;
        WriteByName(user, 1 * 460 + kAlias, "New Alias");  // the kept user is record 1 now
        WriteByName(user, kPhone, "222");
      }
    });
    LateWrites probe;
    const PurgeResult r = bed.Run(probe);
    ASSERT_TRUE(r.ran());
    ASSERT_EQ(stage, 2);

    std::string sysopNow = Image(sysop), keptNow = Image(kept), lateNow = Image(late);
    std::string goneNow = Image(AsPurged(gone));
    Patch(sysopNow, kPhone, "222");
    Patch(keptNow, kCity, "Old City");
    Patch(keptNow, kAlias, "New Alias");
    Patch(keptNow, UserRecord::kExtOffsetOff, std::string("\2\0\0\0", 4));
    Patch(lateNow, UserRecord::kExtOffsetOff, std::string(4, '\0'));
    Patch(goneNow, kCity, "Gone City");
    EXPECT_EQ(bed.dir.Read("USER.BBS"), sysopNow + keptNow + lateNow);
    EXPECT_EQ(bed.dir.Read("USER.PRG"), goneNow);
    EXPECT_EQ(bed.dir.Read("USER.BAK").substr(3 * 460), Image(late) + std::string(100, 'x'));

    const std::string text = "tav: 100 byte(s) appended to " + bed.base +
                             ".BBS during the replace were not carried over.";
    EXPECT_EQ(probe.notCarried, std::vector<std::string>{bed.base + ".BBS 100: " + text});
    EXPECT_EQ(probe.changed, 2);  // the kept user and the purged one
    EXPECT_EQ(probe.appended, 1);
    const std::string log = bed.dir.Read("TAV.LOG");
    const size_t note = log.find("+ 15 Jun 12:00:00 TAV  " + text + "\r\n");
    EXPECT_NE(note, std::string::npos) << log;
    EXPECT_LT(note, log.find("End, purged 1 user(s)."));
  }
}

// Nothing written after the pass: the look at the old file writes and
// flushes nothing, and reports nothing.
TEST_F(PurgeFiles, AQuietReplaceCarriesNothing) {
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1), PurgeUser("Kept", 3, 100)});
  std::vector<std::string> touched;
  bool renamed = false;
  BeforeEachOperation watch([&](fault::Op op, const std::string& path, const std::string& to) {
    if (renamed && (EndsWith(path, "/USER.BBS") || EndsWith(path, "/USER.PRG")))
      touched.push_back(path);
    if (op == fault::Op::kRename && EndsWith(to, "/USER.BBS")) renamed = true;
  });
  LateWrites probe;
  ASSERT_TRUE(bed.Run(probe).ran());
  EXPECT_EQ(probe.changed, 0);
  EXPECT_EQ(probe.appended, 0);
  EXPECT_TRUE(probe.notCarried.empty());
  EXPECT_TRUE(renamed);
  EXPECT_EQ(touched, std::vector<std::string>{});
}
#endif

// A run that stops before its replace, for whatever reason, ends its lines
// in the log with the stop line (its "!" lines written before it), says so
// once, and leaves no journal.
TEST_F(PurgeFiles, AStoppedRunEndsItsLinesWithTheStopLine) {
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1),
                  PurgeUser("Gone too", 3, 10, 1), PurgeUser("Kept", 4, 100)});
  struct Stops : Probe {
    int stopped = 0;
    void Stopped() override { ++stopped; }
  };
  const std::function<void(Stops&)> stops[] = {
      [&](Stops& p) {
        p.onStep = [&](uint32_t i) {
          if (i == 3) fixture::WriteBytes(bed.Path("ACTIVE1.BBS"), "");
        };
      },
      [&](Stops& p) { p.onStep = [&p](uint32_t i) { p.terminate = i == 3; }; },
  };
  for (const auto& arm : stops) {
    std::filesystem::remove(bed.Path("TAV.LOG"));
    Stops probe;
    arm(probe);
    EXPECT_TRUE(bed.Run(probe).refused);
    std::filesystem::remove(bed.Path("ACTIVE1.BBS"));
    const std::string log = Read("TAV.LOG");
    const size_t gone = log.find("TAV  Gone too"), stop = log.find("TAV  Purge stopped, nobody");
    EXPECT_NE(gone, std::string::npos) << log;
    EXPECT_LT(gone, stop) << log;
    EXPECT_TRUE(log.ends_with(" TAV  Purge stopped, nobody was purged.\r\n\r\n")) << log;
    EXPECT_EQ(probe.stopped, 1);
    EXPECT_FALSE(bed.dir.Has("USER.J$$"));
    ExpectNoTemporaries();
  }
  // Refused before its begin line: nothing in the log, no stop line.
  Stops busy;
  std::filesystem::remove(bed.Path("TAV.LOG"));
  {
    std::optional<fs::WholeFileLock> other = fs::WholeFileLock::TryTake(bed.base + ".BBS");
    EXPECT_EQ(bed.Run(busy).refused, Refusal::kBusy);
  }
  EXPECT_EQ(busy.stopped, 0);
  EXPECT_FALSE(bed.dir.Has("TAV.LOG"));
}

// --- crashes ---------------------------------------------------------------

#ifdef TAV_FAULT_INJECTION
// The installation every crash starts from: three records to purge, three
// to keep with descriptions (one shared slot), an earlier purged record.
struct CrashBed {
  fixture::PurgeBed bed;
  std::map<std::string, std::string> texts;  // kept name -> description
  std::set<std::string> kept = {"Sysop", "Keep A", "Keep B", "Keep C"};
  std::set<std::string> purged = {"Old", "Gone A", "Gone B", "Twit"};
  CrashBed() {
    const std::string ext = bed.Path("USER.EXT");
    std::vector<UserRecord> users = {PurgeUser("Sysop", 1, 100),  PurgeUser("Gone A", 2, 10, 1),
                                     PurgeUser("Keep A", 3, 100), PurgeUser("Twit", 4, 5, 0, 1),
                                     PurgeUser("Keep B", 5, 100), PurgeUser("Gone B", 6, 10, 1),
                                     PurgeUser("Keep C", 5, 100)};
    fixture::AppendDescriptionEntry(ext, 9, "garbage no record owns");
    for (UserRecord& u : users) {
      const std::string name = u.Name().c_str();
      if (name == "Sysop") continue;
      texts[name] = "description of " + name;
      u.SetExtOffset(fixture::AppendDescriptionEntry(ext, u.LastReadSlot(), texts[name]));
    }
    bed.WriteUsers(users);
    fixture::WriteBytes(bed.Path("USER.PRG"), Image(PurgeUser("Old", 7, 10, 1)));
    fixture::WriteBytes(bed.Path("USER.IDX"), "index");
  }
  std::vector<std::string> Names(const char* file) const {
    std::vector<std::string> names;
    if (!bed.dir.Has(file)) return names;
    for (const UserRecord& r : fixture::ReadUserFile(bed.Path(file)))
      names.push_back(r.Name().c_str());
    return names;
  }
};

// Runs a purge in a child that the hook kills at durable operation `at`
// (never, when 0); returns the child's exit code (137 when killed).
int PurgeInChild(fixture::PurgeBed& bed, uint64_t at, bool noHardLinks) {
  return fixture::RunArmedChild(at, fault::Action::kKill, [&] { bed.Run(); }, noHardLinks);
}

TEST(PurgeCrash, AKillAtAnyFileOperationLosesNoRecord) {
  for (bool noHardLinks : {false, true}) {
    // How many durable operations a whole run takes.
    CrashBed counted;
    // Every CrashBed starts out the same, so a run takes the same number of operations each time
    // and the loop can stop at each of them.
    const uint64_t total = fixture::CountOperations([&] { counted.bed.Run(); }, noHardLinks);
    ASSERT_GT(total, 5u);
    // The extra round at total + 1 lies behind the last operation. That run must finish with code
    // 0, which shows that the count was complete.
    for (uint64_t at = 1; at <= total + 1; ++at) {
      SCOPED_TRACE("kill at operation " + std::to_string(at) +
                   (noHardLinks ? ", no hard links" : ""));
      // A fresh installation for each round, so nothing carries over from the kill before.
      CrashBed c;
      const int code = PurgeInChild(c.bed, at, noHardLinks);
      ASSERT_EQ(code, at <= total ? 137 : 0);

      // At the moment of the kill: a whole user file under its name, and
      // every record in it, its backup or the purged-users file.
      const std::vector<std::string> user = c.Names("USER.BBS");
      ASSERT_FALSE(user.empty());
      EXPECT_EQ(user[0], "Sysop");
      std::set<std::string> anywhere(user.begin(), user.end());
      for (const char* f : {"USER.BAK", "USER.PRG"})
        for (const std::string& n : c.Names(f)) anywhere.insert(n);
      for (const auto* group : {&c.kept, &c.purged})
        for (const std::string& n : *group) EXPECT_TRUE(anywhere.count(n)) << n << " lost";

      // Recovery: the next run puts things right.
      RepairInterruptedPurge(c.bed.base, c.bed.input.systemPath);
      // With 0 this run is not killed, and it may use hard links even if the first could not.
      ASSERT_EQ(PurgeInChild(c.bed, 0, false), 0);
      const std::vector<std::string> after = c.Names("USER.BBS");
      EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), c.kept);
      // A set hides duplicates, so the number of records is compared as well.
      EXPECT_EQ(after.size(), c.kept.size());
      const std::vector<std::string> prg = c.Names("USER.PRG");
      EXPECT_EQ(std::set<std::string>(prg.begin(), prg.end()), c.purged);
      // Duplicates only from a kill between the purged-users file's flush
      // and the user file's replace: at most one extra copy of this run's.
      EXPECT_LE(prg.size(), c.purged.size() + 3);

      // User and description files agree.
      const std::string ext = c.bed.dir.Read("USER.EXT");
      for (const UserRecord& r : fixture::ReadUserFile(c.bed.Path("USER.BBS"))) {
        const std::string name = r.Name().c_str();
        if (name == "Sysop") continue;
        const int32_t off = r.ExtOffset();
        ASSERT_GT(off, 0) << name;
        ASSERT_LE(size_t(off) + 4, ext.size()) << name;
        // The owner word is stored low byte first. The casts to uint8_t keep a char of 128 or more
        // from being extended as a negative number.
        const uint16_t owner =
            uint16_t(uint8_t(ext[size_t(off)]) | uint8_t(ext[size_t(off) + 1]) << 8);
        EXPECT_EQ(owner, r.LastReadSlot()) << name;
        EXPECT_EQ(ext.substr(size_t(off) + 4, c.texts[name].size()), c.texts[name]) << name;
      }
      for (const char* t : {"USER.U$$", "USER.E$$", "USER.P$$"})
        EXPECT_FALSE(c.bed.dir.Has(t)) << t;
    }
  }
}

TEST(PurgeCrash, AFailedFileOperationLeavesTheFilesAsBeforeOrRecoverable) {
  for (bool noHardLinks : {false, true}) {
    CrashBed counted;
    const uint64_t total = fixture::CountOperations([&] { counted.bed.Run(); }, noHardLinks);
    for (uint64_t at = 1; at <= total; ++at) {
      SCOPED_TRACE("disk full at operation " + std::to_string(at) +
                   (noHardLinks ? ", no hard links" : ""));
      CrashBed c;
      auto before = c.bed.Files();
      before.erase("TAV.LOG");
      if (noHardLinks) fault::Arm(1, fault::Action::kNoHardLinks);
      fault::Arm(at, fault::Action::kDiskFull);
      bool failed = false;
      try {
        c.bed.Run();
      } catch (const Failure&) {
        failed = true;
      } catch (const LogFailure&) {
        failed = true;
      }
      fault::Disarm();
      auto after = c.bed.Files();
      after.erase("TAV.LOG");
      if (failed && !c.bed.dir.Has("USER.BAK")) {
        EXPECT_EQ(after, before);
      } else {
        // Failed after the user file was replaced, or ran through: the next
        // run leaves agreeing files.
        RepairInterruptedPurge(c.bed.base, c.bed.input.systemPath);
        c.bed.Run();
        const std::vector<std::string> now = c.Names("USER.BBS");
        EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), c.kept);
        const std::string ext = c.bed.dir.Read("USER.EXT");
        for (const UserRecord& r : fixture::ReadUserFile(c.bed.Path("USER.BBS"))) {
          const std::string name = r.Name().c_str();
          if (name == "Sysop") continue;
          ASSERT_LE(size_t(r.ExtOffset()) + 4 + c.texts[name].size(), ext.size()) << name;
          EXPECT_EQ(ext.substr(size_t(r.ExtOffset()) + 4, c.texts[name].size()), c.texts[name]);
        }
      }
    }
  }
}

// The repair after a kill at each operation: every leftover it removes or
// puts in place said and logged, the run's lines in the log closed by the
// stop line (killed before the replace) or the end line counting the users
// the purged-users file gained (after it), and the purged users' tag files
// gone either way once the next run is through.
TEST(PurgeRepair, ReportsEveryLeftoverAndClosesTheRunsLines) {
  CrashBed counted;
  const uint64_t total = fixture::CountOperations([&] { counted.bed.Run(); });
  for (uint64_t at = 1; at <= total; ++at) {
    SCOPED_TRACE("kill at operation " + std::to_string(at));
    CrashBed c;
    for (uint16_t slot : {2, 4, 6, 3})
      fixture::WriteBytes(c.bed.Path("Dats/" + TagFileName(slot)), "tags");
    ASSERT_EQ(PurgeInChild(c.bed, at, false), 137);
    std::set<std::string> left;
    for (const char* t : {"USER.J$$", "USER.U$$", "USER.E$$", "USER.P$$"})
      if (c.bed.dir.Has(t)) left.insert(c.bed.Path(t));
    const std::string logBefore = c.bed.dir.Read("TAV.LOG");
    const bool journal = !c.bed.dir.Read("USER.J$$").empty();  // not killed writing it
    const bool replaced = c.Names("USER.BBS").size() == c.kept.size();

    std::vector<std::string> said;
    RepairContext ctx;
    ctx.say = [&](const std::string& s) { said.push_back(s); };
    RepairInterruptedPurge(c.bed.base, c.bed.input.systemPath, ctx);
    std::set<std::string> named;
    std::string logged;
    for (const std::string& s : said) {
      const size_t sp = s.find(' ');
      named.insert(s.substr(0, sp));
      const std::string rest = s.substr(sp);
      EXPECT_TRUE(rest == " removed, left by an interrupted purge." ||
                  rest == " put in place, left by an interrupted purge.")
          << s;
      logged += " TAV  tav: " + s + "\r\n";
    }
    EXPECT_EQ(named, left);
    const std::string log = c.bed.dir.Read("TAV.LOG");
    ASSERT_TRUE(log.starts_with(logBefore));
    const std::string added = log.substr(logBefore.size());
    if (journal) {
      const std::string closing = replaced ? " TAV  End, purged 3 user(s).\r\n\r\n"
                                           : " TAV  Purge stopped, nobody was purged.\r\n\r\n";
      const bool closedBefore = logBefore.find("End, purged") != std::string::npos;
      if (!closedBefore) {
        EXPECT_EQ(added.find(closing), 17u) << added;  // after the tag and the time
      }
      // The reports follow, one line each.
      std::string reports;
      for (size_t at2 = added.find(" TAV  tav: "); at2 != std::string::npos;
           at2 = added.find(" TAV  tav: ", at2 + 1))
        reports += added.substr(at2, added.find("\r\n", at2) + 2 - at2);
      EXPECT_EQ(reports, logged);
    }
    ASSERT_EQ(PurgeInChild(c.bed, 0, false), 0);
    for (uint16_t slot : {2, 4, 6}) EXPECT_FALSE(c.bed.dir.Has("Dats/" + TagFileName(slot))) << slot;
    EXPECT_TRUE(c.bed.dir.Has("Dats/" + TagFileName(3)));
    const std::vector<std::string> prg = c.Names("USER.PRG");
    EXPECT_EQ(prg.size(), c.purged.size());
  }
}

#else
TEST(PurgeCrash, AKillAtAnyFileOperationLosesNoRecord) {
  GTEST_SKIP() << "built without TAV_FAULT_INJECTION";
}
#endif

// What no run of tav left under the journal's name is removed and said;
// a journal that is not whole is removed (and said) and nothing else
// changes; a new user file alone is a sorted save's.
TEST_F(PurgeFiles, RepairOfLeftoversWithoutAUsableJournal) {
  bed.WriteUsers({PurgeUser("Sysop", 1, 100), PurgeUser("Gone", 2, 10, 1)});
  std::vector<std::string> said;
  RepairContext ctx;
  ctx.say = [&](const std::string& s) { said.push_back(s); };
  ctx.logPath = bed.Path("TAV.LOG");

  fixture::WriteBytes(bed.Path("elsewhere"), "not ours to read");
  ASSERT_EQ(symlink(bed.Path("elsewhere").c_str(), bed.Path("USER.J$$").c_str()), 0);
  EXPECT_EQ(RepairInterruptedPurge(bed.base, bed.input.systemPath, ctx),
            RepairOutcome::kRemovedForeign);
  EXPECT_FALSE(std::filesystem::is_symlink(bed.Path("USER.J$$")));
  EXPECT_EQ(Read("elsewhere"), "not ours to read");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with(bed.Path("USER.J$$") + " removed: tav did not leave it"))
      << said[0];

  said.clear();
  auto before = bed.Files();
  before.erase("TAV.LOG");
  fixture::WriteBytes(bed.Path("USER.J$$"), "tav journal 1\nop purge\n");  // cut short
  EXPECT_EQ(RepairInterruptedPurge(bed.base, bed.input.systemPath, ctx),
            RepairOutcome::kRepaired);
  auto now = bed.Files();
  now.erase("TAV.LOG");
  EXPECT_EQ(now, before);
  EXPECT_EQ(said, std::vector<std::string>{bed.Path("USER.J$$") +
                                           " removed, left by an interrupted purge."});
  said.clear();

  fixture::WriteBytes(bed.Path("USER.U$$"), "a sorted save's");
  EXPECT_EQ(RepairInterruptedPurge(bed.base, bed.input.systemPath, ctx),
            RepairOutcome::kRepaired);
  EXPECT_EQ(said, std::vector<std::string>{bed.Path("USER.U$$") +
                                           " removed, left by an interrupted sorted save."});
  EXPECT_TRUE(Read("TAV.LOG").ends_with(" TAV  tav: " + said[0] + "\r\n"));
  ExpectNoTemporaries();
}

}  // namespace
}  // namespace tav::maint
