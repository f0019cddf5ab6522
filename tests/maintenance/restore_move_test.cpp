#include "support/doubles.h"
#include "maintenance/restore_move.h"

#include "maintenance/purge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/le.h"
#include "support/fault_child.h"
#include "support/restore_fixture.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav::maint {
namespace {

using fixture::NamesOf;
using fixture::ReadBytes;
using fixture::RestoreBed;
using fixture::RestoreUser;
using fixture::TempDir;
using fixture::WriteBytes;

// Offsets into a raw record image, for patching or masking single fields. Slot and status take two
// bytes each; RecLen20 is one byte holding the record length divided by 20, so 460 is stored as 23
// and 500 as 25.
constexpr int kSlotOff = UserRecord::kLastReadSlotOff;
constexpr int kStatusOff = UserRecord::kStatusOff;
constexpr int kRecLen20Off = UserRecord::kRecLen20Off;

// Keeps the refusals in the order reported. The detail arrives as a view and is copied, so it can
// still be compared after the run has returned.
struct RefusalLog : SilentProgress {
  std::vector<std::pair<Refusal, std::string>> refusals;
  void Refused(Refusal why, std::string_view detail) override {
    refusals.emplace_back(why, std::string(detail));
  }
};

// Gives the 460-byte image even for a record that declares a longer stride; callers that need the
// bytes past the image must add them themselves.
std::string Bytes(const UserRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

// The slots NextFreeSlot hands out when records are appended one at a time
// to a file whose records hold `used`, each append seen by the next look-up.
std::vector<uint16_t> PerPositionSlots(const std::vector<uint16_t>& used, size_t count) {
  TempDir dir;
  const std::string path = dir / "U.BBS";
  std::string bytes;
  // The largest case has 65536 records, about 30 MB, so the space is taken once instead of growing
  // step by step.
  bytes.reserve(used.size() * 460);
  for (uint16_t slot : used) bytes += Bytes(RestoreUser("U", 0, slot));
  WriteBytes(path, bytes);
  // One store serves all the look-ups, so each must notice that the file has grown since the last.
  UserStore s;
  std::vector<uint16_t> out;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t slot = NextFreeSlot(s, path);
    out.push_back(slot);
    // The stream is a temporary: it is closed, and its bytes flushed, at the end of this
    // statement, before the next look-up reads the file.
    std::ofstream(path, std::ios::binary | std::ios::app) << Bytes(RestoreUser("N", 0, slot));
  }
  return out;
}

// Both ends are included. The counter is an int because a uint16_t could never pass 65535 and the
// loop would not end; the default of -1 leaves nothing out for ranges that start at 0 or above.
std::vector<uint16_t> Range(int from, int to, int except = -1) {
  std::vector<uint16_t> v;
  for (int i = from; i <= to; ++i)
    if (i != except) v.push_back(uint16_t(i));
  return v;
}

// Checks the batch computation twice for each case: against a sequence worked by hand, and against
// a real file that grows by one record per look-up.
TEST(FreshSlotSequence, EqualsNextFreeSlotTakenAfreshForEveryAppendedRecord) {
  struct Case {
    const char* name;
    std::vector<uint16_t> used;
    size_t count;
    std::vector<uint16_t> want;  // worked by hand; empty: only compared with the rule
  };
  // Slots are ordered as signed 16-bit numbers and the search starts at the smallest one used.
  // 40000 counts as -25536, so {0, 1, 40000} goes on with 40001 and does not offer 2. From {32766}
  // come 32767, then 32768 (the wrap to -32768), which is now the smallest, so 32769 follows. Once
  // every value is used the answer stays at 32768, which is why duplicates are expected there.
  const Case cases[] = {
      {"one record with slot 0", {0}, 3, {1, 2, 3}},
      {"gaps filled from the lowest", {0, 1, 3, 4, 7}, 5, {2, 5, 6, 8, 9}},
      {"nothing below the smallest slot", {5, 6, 8}, 3, {7, 9, 10}},
      {"unsorted, with duplicates", {3, 1, 1, 0, 3, 0, 6}, 4, {2, 4, 5, 7}},
      {"slots of 32768 and above sort below 0", {0, 1, 40000}, 3, {40001, 40002, 40003}},
      {"65535 is just below 0", {65535, 0, 2}, 2, {1, 3}},
      {"one above 32767 wraps to the bottom", {32766}, 4, {32767, 32768, 32769, 32770}},
      {"all values but one used", Range(0, 65535, 100), 3, {100, 32768, 32768}},
      {"all values used", Range(0, 65535), 2, {32768, 32768}},
      {"a long run after a gap", Range(10, 3000, 1500), 3, {1500, 3001, 3002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> got = FreshSlotSequence(c.used, c.count);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got, PerPositionSlots(c.used, c.count));
  }
  // A count of zero gives an empty sequence whatever slots are in use.
  EXPECT_TRUE(FreshSlotSequence({7}, 0).empty());
}

// The moved records of a user file that held `before` records: each slot is
// what NextFreeSlot gives on the file as it stood before that record.
void ExpectSlotsAsPerPosition(const std::string& userPath, size_t before, int stride = 460) {
  // Rebuilds the file as it stood before each moved record by cutting it at that record's start.
  // The file must be whole at the given stride, since 460 bytes are copied from every record
  // start.
  const std::string all = ReadBytes(userPath);
  TempDir dir;
  const std::string probe = dir / "P.BBS";
  for (size_t k = before; k * stride < all.size(); ++k) {
    WriteBytes(probe, all.substr(0, k * stride));
    // A new store for each prefix, so nothing remembered from a shorter file can affect the
    // answer.
    UserStore s;
    const uint16_t want = NextFreeSlot(s, probe);
    UserRecord r;
    // The image is enough at any stride, because the slot lies within its 460 bytes.
    std::memcpy(r.bytes.data(), all.data() + k * stride, 460);
    EXPECT_EQ(r.LastReadSlot(), want) << "record " << k;
  }
}

// The used slots 0, 1 and 3 leave a gap at 2, so the two moved records must get 2 and then 4;
// their old slots 12 and 14 must not survive.
TEST(MoveTaggedUsers, AppendsTheTaggedRecordsAndKeepsTheOthersInTheirOrder) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0), RestoreUser("Ann", 0, 1), RestoreUser("Bob", 0, 3)});
  const std::vector<UserRecord> purged = {RestoreUser("P0", 1, 11), RestoreUser("P1", 4, 12),
                                          RestoreUser("P2", 1, 13), RestoreUser("P3", 4, 14),
                                          RestoreUser("P4", 1, 15)};
  bed.WritePurged(purged);
  WriteBytes(bed.Path("USER.IDX"), "index");
  // A lower-case leftover of the temporary file: the run must get past it and leave neither
  // spelling behind, which is why both names are checked at the end.
  WriteBytes(bed.Path("user.p$$"), "left over from an earlier run");
  const std::string userBefore = ReadBytes(bed.Path("USER.BBS"));

  const RestoreResult r = bed.Run();
  ASSERT_TRUE(r.ran());
  EXPECT_EQ(r.moved, 2u);
  EXPECT_EQ(r.left, 3u);

  const std::string user = ReadBytes(bed.Path("USER.BBS"));
  ASSERT_EQ(user.size(), userBefore.size() + 2 * 460);
  EXPECT_EQ(user.substr(0, userBefore.size()), userBefore);
  const std::vector<UserRecord> now = fixture::ReadUserFile(bed.Path("USER.BBS"));
  for (int k : {0, 1}) {
    // The tagged records sit at indexes 1 and 3, so k = 0 picks P1 and k = 1 picks P3. Apart from
    // status and slot they must arrive unchanged.
    UserRecord want = purged[size_t(1 + 2 * k)];
    want.SetStatus(0);
    want.SetLastReadSlot(uint16_t(k == 0 ? 2 : 4));  // the gap first, then past the end
    EXPECT_EQ(Bytes(now[size_t(3 + k)]), Bytes(want)) << "moved record " << k;
  }
  ExpectSlotsAsPerPosition(bed.Path("USER.BBS"), 3);

  // The records left keep their own status and slot: nothing but the tagged ones is taken out from
  // between them.
  EXPECT_EQ(ReadBytes(bed.Path("USER.PRG")),
            Bytes(purged[0]) + Bytes(purged[2]) + Bytes(purged[4]));
  EXPECT_FALSE(bed.dir.Has("USER.IDX"));
  EXPECT_FALSE(bed.dir.Has("USER.P$$"));
  EXPECT_FALSE(bed.dir.Has("user.p$$"));
}

// Tries the neighbours of 4 and the extremes of the signed 16-bit range, so a test such as "at
// least 4" or one on the low byte's sign would be caught.
TEST(MoveTaggedUsers, OnlyStatusFourIsMoved) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
  std::vector<UserRecord> purged;
  for (int16_t status : {-1, 0, 1, 2, 3, 5, -32768, 32767})
    purged.push_back(RestoreUser("S" + std::to_string(status), status, 9));
  // The tagged record goes in between S1 and S2, so the remaining ones must close up over a gap in
  // the middle.
  purged.insert(purged.begin() + 3, RestoreUser("Tagged", 4, 9));
  bed.WritePurged(purged);

  const RestoreResult r = bed.Run();
  EXPECT_EQ(r.moved, 1u);
  EXPECT_EQ(r.left, 8u);
  EXPECT_EQ(NamesOf(bed.Path("USER.BBS")), (std::vector<std::string>{"Sysop", "Tagged"}));
  EXPECT_EQ(NamesOf(bed.Path("USER.PRG")),
            (std::vector<std::string>{"S-1", "S0", "S1", "S2", "S3", "S5", "S-32768", "S32767"}));
}

// With no record left, the purged-users file is removed instead of staying behind empty. The three
// records share slot 5, yet each must get a slot of its own.
TEST(MoveTaggedUsers, AllTaggedDeletesThePurgedUsersFile) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
  bed.WritePurged({RestoreUser("A", 4, 5), RestoreUser("B", 4, 5), RestoreUser("C", 4, 5)});
  const RestoreResult r = bed.Run();
  EXPECT_EQ(r.moved, 3u);
  EXPECT_EQ(r.left, 0u);
  EXPECT_FALSE(bed.dir.Has("USER.PRG"));
  EXPECT_FALSE(bed.dir.Has("USER.P$$"));
  EXPECT_EQ(NamesOf(bed.Path("USER.BBS")), (std::vector<std::string>{"Sysop", "A", "B", "C"}));
  ExpectSlotsAsPerPosition(bed.Path("USER.BBS"), 1);
}

// A run with nothing to move still counts as having run, not as a refusal. The torn tail is not
// counted in left, and even the index must survive, since the user file has not changed.
TEST(MoveTaggedUsers, NothingTaggedChangesNoFile) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
  bed.WritePurged({RestoreUser("A", 1, 5), RestoreUser("B", 3, 6)}, 460, "torn");
  WriteBytes(bed.Path("USER.IDX"), "index");
  const auto before = bed.Files();
  const RestoreResult r = bed.Run();
  EXPECT_TRUE(r.ran());
  EXPECT_EQ(r.moved, 0u);
  EXPECT_EQ(r.left, 2u);
  EXPECT_EQ(bed.Files(), before);
}

// Covers all four pairings of 460 and 500, because a record may have to grow or shrink on its way
// from one file to the other.
TEST(MoveTaggedUsers, ReadsThePurgedUsersFileAtItsStrideAndAppendsAtTheUserFiles) {
  struct Case {
    int userStride, purgedStride;
  };
  for (const Case c : {Case{460, 500}, Case{500, 460}, Case{500, 500}, Case{460, 460}}) {
    SCOPED_TRACE(std::to_string(c.userStride) + " user file, " + std::to_string(c.purgedStride) +
                 " purged-users file");
    RestoreBed bed;
    bed.WriteUsers(
        {RestoreUser("Sysop", 0, 0, c.userStride), RestoreUser("Ann", 0, 1, c.userStride)},
        c.userStride);
    const int P = c.purgedStride;
    std::vector<UserRecord> purged = {RestoreUser("P0", 1, 7, P), RestoreUser("P1", 4, 8, P),
                                      RestoreUser("P2", 1, 9, P), RestoreUser("P3", 4, 10, P)};
    purged[1].SetCity("Springfield");
    // The four bytes of the tail are no whole record, so they count neither as moved nor as left.
    bed.WritePurged(purged, P, "tail");
    const std::string prgBefore = ReadBytes(bed.Path("USER.PRG"));
    const std::string userBefore = ReadBytes(bed.Path("USER.BBS"));

    const RestoreResult r = bed.Run();
    ASSERT_TRUE(r.ran());
    EXPECT_EQ(r.moved, 2u);
    EXPECT_EQ(r.left, 2u);

    // The records left keep every byte at the purged-users file's stride,
    // the partial tail after them.
    EXPECT_EQ(ReadBytes(bed.Path("USER.PRG")),
              prgBefore.substr(0, P) + prgBefore.substr(2 * P, P) + "tail");

    const std::string user = ReadBytes(bed.Path("USER.BBS"));
    const size_t L = size_t(c.userStride);
    ASSERT_EQ(user.size(), userBefore.size() + 2 * L);
    EXPECT_EQ(user.substr(0, userBefore.size()), userBefore);
    for (int k : {0, 1}) {
      const std::string got = user.substr(userBefore.size() + k * L, L);
      // Builds the expected record from the source bytes. From 500 to 460 the last 40 bytes are
      // cut off; from 460 to 500 the resize adds 40 zero bytes.
      std::string want = prgBefore.substr(size_t((1 + 2 * k) * P), std::min<size_t>(P, L));
      want.resize(L, '\0');  // zero-filled past the shorter length
      // The moved record must declare the length of the file it now lives in: 23 for 460, 25 for
      // 500.
      want[kRecLen20Off] = char(L / 20);
      want[kStatusOff] = want[kStatusOff + 1] = 0;
      // The slot is copied from the result so that it cannot fail this comparison;
      // ExpectSlotsAsPerPosition checks it below.
      want[kSlotOff] = got[kSlotOff];
      want[kSlotOff + 1] = got[kSlotOff + 1];
      EXPECT_EQ(got, want) << "moved record " << k;
    }
    ExpectSlotsAsPerPosition(bed.Path("USER.BBS"), 2, c.userStride);
    // And the user file still reads at its own stride.
    UserStore s;
    // The file holds four records here and CountRecords gives 3, one less than their number. The
    // call also sets recordLength from the file.
    EXPECT_EQ(CountRecords(s, bed.Path("USER.BBS")), 3);
    EXPECT_EQ(s.recordLength, c.userStride);
  }
}

// The stride is read from the first record. Here that record is moved away and the next one takes
// its place, so the length has to be written into it or the file could no longer be read at 500.
TEST(MoveTaggedUsers, TheRecordLeftFirstDeclaresThePurgedUsersFilesStride) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
  UserRecord second = RestoreUser("Kept", 1, 3, 500);
  second.SetRecLen20(0);  // only the first record's length counts
  bed.WritePurged({RestoreUser("Moved", 4, 2, 500), second}, 500);
  ASSERT_TRUE(bed.Run().ran());
  const PurgedFileInfo info = InspectPurgedFile(bed.Path("USER.PRG"));
  EXPECT_EQ(info.kind, PurgedFileInfo::Kind::kUsable);
  EXPECT_EQ(info.stride, 500);
  EXPECT_EQ(info.records, 1);
  EXPECT_EQ(NamesOf(bed.Path("USER.PRG"), 500), (std::vector<std::string>{"Kept"}));
}

TEST(MoveTaggedUsers, RefusesAPurgedUsersFileWithoutAUsableRecord) {
  // The image is 460 bytes but declares 500, so the file does not hold one whole record and counts
  // as having no purged users.
  std::string declares500 = Bytes(RestoreUser("A", 4, 1, 500));  // 460 of 500 bytes
  std::string declares0 = Bytes(RestoreUser("A", 4, 1));
  declares0[kRecLen20Off] = 0;
  // Two images make 920 bytes, enough for a record of 22 * 20 = 440. The refusal is therefore due
  // to the length being under 460, not to missing bytes.
  std::string declares22 = declares0 + declares0;
  declares22[kRecLen20Off] = 22;
  struct Case {
    const char* name;
    bool exists;
    std::string bytes;
    Refusal why;
  };
  const Case cases[] = {
      {"missing", false, "", Refusal::kNoPurgedUsers},
      {"empty", true, "", Refusal::kNoPurgedUsers},
      {"shorter than the image", true, std::string(100, 'x'), Refusal::kNoPurgedUsers},
      {"shorter than the record it declares", true, declares500, Refusal::kNoPurgedUsers},
      {"RecLen20 0", true, declares0, Refusal::kPurgedFileUnusable},
      {"RecLen20 22", true, declares22, Refusal::kPurgedFileUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreBed bed;
    bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
    if (c.exists) WriteBytes(bed.Path("USER.PRG"), c.bytes);
    const auto before = bed.Files();
    RefusalLog log;
    const RestoreResult r = bed.Run(log);
    EXPECT_EQ(r.refused, c.why);
    EXPECT_EQ(bed.Files(), before);
    ASSERT_EQ(log.refusals.size(), 1u);
    EXPECT_EQ(log.refusals[0].first, c.why);
    // A file with no whole record is reported by its path and sets no message; an unusable length
    // is reported with the same text that the result carries.
    if (c.why == Refusal::kNoPurgedUsers) {
      EXPECT_EQ(log.refusals[0].second, bed.base + ".PRG");
      EXPECT_EQ(r.message, "");
    } else {
      EXPECT_EQ(log.refusals[0].second, r.message);
    }
  }

  // The unusable lengths are worded as start-up words them for a user file.
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
  WriteBytes(bed.Path("USER.PRG"), declares22);
  // Takes the wording from the exception CountRecords throws on the very same file, so the two
  // texts cannot drift apart unnoticed.
  std::string startUp;
  try {
    UserStore s;
    CountRecords(s, bed.base + ".PRG");
  } catch (const BadUserFile& b) {
    startUp = b.message;
  }
  EXPECT_EQ(bed.Run().message, startUp);
  // Without this, a CountRecords that did not throw would leave startUp empty, and an empty
  // message would pass the comparison above.
  EXPECT_NE(startUp, "");
  WriteBytes(bed.Path("USER.PRG"), declares0);
  EXPECT_EQ(bed.Run().message, "User file " + bed.base +
                                   ".PRG has a record length of 0 bytes (RecLen20 0); at least "
                                   "460 are needed.");
}

TEST(MoveTaggedUsers, RefusesWhileANodeIsActiveAnotherTavWorksOrTheUserFileIsMissing) {
  struct Case {
    const char* name;
    std::function<void(RestoreBed&)> setUp;
    Refusal why;
  };
  // Lives outside the cases because the lock taken in a setUp must still be held while the move
  // runs.
  std::optional<fs::WholeFileLock> held;
  const Case cases[] = {
      {"a node on line", [](RestoreBed& b) { WriteBytes(b.Path("active2.bbs"), ""); },
       Refusal::kNodeActive},
      {"another tav",
       [&held](RestoreBed& b) { held = fs::WholeFileLock::TryTake(b.Path("USER.BBS")); },
       Refusal::kBusy},
      {"no user file", [](RestoreBed& b) { std::remove(b.Path("USER.BBS").c_str()); },
       Refusal::kUserFileMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreBed bed;
    bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
    bed.WritePurged({RestoreUser("A", 4, 5)});
    WriteBytes(bed.Path("USER.IDX"), "index");
    c.setUp(bed);
    // Taken after setUp, so the node file it adds or the user file it removes belongs to the state
    // that must not change.
    const auto before = bed.Files();
    RefusalLog log;
    EXPECT_EQ(bed.Run(log).refused, c.why);
    EXPECT_EQ(bed.Files(), before);
    ASSERT_EQ(log.refusals.size(), 1u);
    EXPECT_EQ(log.refusals[0].first, c.why);
    // Gives the lock back while its bed still exists; for the cases that took none this does
    // nothing.
    held.reset();
  }
}

// A clock whose sleeps let a writer finish the user file's last record.
class CompletingClock : public FakeClock {
 public:
  std::function<void(int)> onSleep;  // the number of the sleep, from 1
  int sleeps = 0;
  // The base class handles the sleep first, then the hook may change files. Sleeps are counted
  // only while a hook is set.
  void SleepMs(int d) override {
    FakeClock::SleepMs(d);
    if (onSleep) onSleep(++sleeps);
  }
};

TEST(MoveTaggedUsers, WaitsForAPartialLastRecordToBeCompleted) {
  RestoreBed bed;
  CompletingClock clock;
  bed.input.clock = &clock;
  const std::string late = Bytes(RestoreUser("Late", 0, 2));
  // The user file ends in the first 200 bytes of Late; the remaining 260 are added during the
  // tenth sleep.
  bed.WriteUsers({RestoreUser("Sysop", 0, 0), RestoreUser("Ann", 0, 1)}, 460, late.substr(0, 200));
  bed.WritePurged({RestoreUser("Back", 4, 9), RestoreUser("Stays", 1, 9)});
  clock.onSleep = [&](int n) {
    if (n == 10)
      std::ofstream(bed.Path("USER.BBS"), std::ios::binary | std::ios::app) << late.substr(200);
  };
  const RestoreResult r = bed.Run();
  ASSERT_TRUE(r.ran());
  // Exactly ten sleeps: the move goes on at the first look that finds the record whole and does
  // not wait out the full time.
  EXPECT_EQ(clock.sleeps, 10);
  EXPECT_EQ(NamesOf(bed.Path("USER.BBS")),
            (std::vector<std::string>{"Sysop", "Ann", "Late", "Back"}));
  // The completed record's slot counts.
  EXPECT_EQ(fixture::ReadUserFile(bed.Path("USER.BBS"))[3].LastReadSlot(), 3);
  EXPECT_EQ(NamesOf(bed.Path("USER.PRG")), (std::vector<std::string>{"Stays"}));
}

// The partial record never grows, so the wait must run out and the move must stop before writing
// anything that lasts.
TEST(MoveTaggedUsers, RefusesWhenTheLastRecordStaysPartialForASecond) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)}, 460, "half a record");
  bed.WritePurged({RestoreUser("Back", 4, 9), RestoreUser("Stays", 1, 9)});
  const auto before = bed.Files();
  RefusalLog log;
  const RestoreResult r = bed.Run(log);
  EXPECT_EQ(r.refused, Refusal::kUserFileIncomplete);
  EXPECT_EQ(r.moved, 0u);
  EXPECT_EQ(bed.Files(), before);
  // The wait may not be cut short, and may overrun by less than two polling intervals. It runs on
  // the bed's clock, so no real second passes.
  EXPECT_GE(bed.clock.ms, kWholeRecordWaitMs);
  EXPECT_LT(bed.clock.ms, kWholeRecordWaitMs + 2 * kWholeRecordPollMs);
  ASSERT_EQ(log.refusals.size(), 1u);
  EXPECT_EQ(log.refusals[0].second, bed.base + ".BBS");
}

// Takes a picture of all files when the hold is requested and another when it is released, which
// fixes the span the hold has to cover.
TEST(MoveTaggedUsers, HoldsSignalsFromTheAppendUntilTheLastReplace) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
  bed.WritePurged({RestoreUser("Back", 4, 9), RestoreUser("Stays", 1, 9)});
  WriteBytes(bed.Path("USER.IDX"), "index");
  const auto before = bed.Files();
  int holds = 0;
  bool released = false;
  std::map<std::string, std::string> atHold, atRelease;
  bed.input.holdSignals = [&]() -> std::shared_ptr<void> {
    ++holds;
    atHold = bed.Files();
    // A shared_ptr built from a null pointer and a deleter still runs the deleter when the last
    // owner lets go, so this reports the moment of release without owning anything.
    return std::shared_ptr<void>(nullptr, [&](void*) {
      released = true;
      atRelease = bed.Files();
    });
  };
  ASSERT_TRUE(bed.Run().ran());
  EXPECT_EQ(holds, 1);
  EXPECT_TRUE(released);
  // Taken with the records left complete beside the untouched files ...
  EXPECT_EQ(atHold["USER.BBS"], before.at("USER.BBS"));
  EXPECT_EQ(atHold["USER.PRG"], before.at("USER.PRG"));
  // Back, the tagged record, is the first 460 bytes, so the temporary file must hold just what
  // follows it. It is complete before the append, leaving a replace as the remaining work on the
  // purged-users file.
  EXPECT_EQ(atHold["USER.P$$"], before.at("USER.PRG").substr(460));
  // ... and released once every file is in its final state.
  EXPECT_EQ(atRelease, bed.Files());
  EXPECT_EQ(atRelease.count("USER.IDX"), 0u);
}

TEST(MoveTaggedUsers, TheReplacedPurgedUsersFileKeepsItsPermissions) {
  RestoreBed bed;
  bed.WriteUsers({RestoreUser("Sysop", 0, 0)});
  bed.WritePurged({RestoreUser("Back", 4, 9), RestoreUser("Stays", 1, 9)});
  ASSERT_EQ(::chmod(bed.Path("USER.PRG").c_str(), 0604), 0);
  const auto owner = fs::OwnershipOf(bed.Path("USER.PRG"));
  ASSERT_TRUE(bed.Run().ran());
  const auto now = fs::OwnershipOf(bed.Path("USER.PRG"));
  ASSERT_TRUE(owner && now);
  EXPECT_EQ(now->mode & 07777, 0604u);
  EXPECT_EQ(now->uid, owner->uid);
  EXPECT_EQ(now->gid, owner->gid);
}

// Users "T0".."T6" tagged among kept ones "K0".."K3", the first record
// tagged; the user file with a gap in its slots.
void ChunkBed(RestoreBed& bed) {
  bed.WriteUsers({RestoreUser("Sysop", 0, 0), RestoreUser("Ann", 0, 1), RestoreUser("Bob", 0, 5)});
  std::vector<UserRecord> purged;
  for (int i = 0; i < 7; ++i) {
    purged.push_back(RestoreUser("T" + std::to_string(i), 4, uint16_t(10 + i)));
    if (i % 2 == 1) purged.push_back(RestoreUser("K" + std::to_string(i / 2), 1, uint16_t(20 + i)));
  }
  bed.WritePurged(purged);
  WriteBytes(bed.Path("USER.IDX"), "index");
}

const std::vector<std::string> kChunkUsersAfter = {"Sysop", "Ann", "Bob", "T0", "T1", "T2",
                                                   "T3",    "T4",  "T5",  "T6"};

// Above the append limit the move goes in chunks of whole records and
// leaves exactly the files one append leaves.
TEST(MoveTaggedUsers, AMoveAboveTheAppendLimitLeavesTheFilesOneAppendLeaves) {
  RestoreBed one;
  ChunkBed(one);
  ASSERT_TRUE(one.Run().ran());
  ASSERT_EQ(NamesOf(one.Path("USER.BBS")), kChunkUsersAfter);
  for (const int64_t limit : {int64_t(460), int64_t(2 * 460), int64_t(3 * 460 + 100)}) {
    SCOPED_TRACE("append limit " + std::to_string(limit));
    RestoreBed bed;
    ChunkBed(bed);
    bed.input.appendLimit = limit;
    const RestoreResult r = bed.Run();
    ASSERT_TRUE(r.ran());
    EXPECT_EQ(r.moved, 7u);
    EXPECT_EQ(r.left, 3u);
    EXPECT_EQ(bed.Files(), one.Files());
  }
}

#ifndef TAV_FAULT_INJECTION
TEST(RestoreMoveCrash, NotInThisBuild) { GTEST_SKIP() << "built without TAV_FAULT_INJECTION"; }
#else

// A user file with a gap in its slots, a purged-users file whose first
// record is among the tagged ones, and an index.
void CrashBed(RestoreBed& bed) {
  // With 0, 1 and 5 in use, the tagged records T0, T2 and T5 get 2, 3 and 4.
  bed.WriteUsers({RestoreUser("Sysop", 0, 0), RestoreUser("Ann", 0, 1), RestoreUser("Bob", 0, 5)});
  bed.WritePurged({RestoreUser("T0", 4, 3), RestoreUser("K1", 1, 4), RestoreUser("T2", 4, 6),
                   RestoreUser("K3", 1, 7), RestoreUser("K4", 5, 8), RestoreUser("T5", 4, 9)});
  WriteBytes(bed.Path("USER.IDX"), "index");
}

// The kill has to hit a child process, so that the test itself lives on to look at the files.
// Returns the child's exit status.
int RunKilledAt(RestoreBed& bed, uint64_t at) {
  return fixture::RunArmedChild(at, fault::Action::kKill, [&] { bed.Run(); });
}

// The durable operation that appends to the user file, seen by the hook's
// observer.
uint64_t gAppendAt = 0;
void NoteAppend(fault::Op op, const char* path, const char*) {
  if (op == fault::Op::kWrite && gAppendAt == 0 && path &&
      std::string_view(path).ends_with("/USER.BBS"))
    gAppendAt = fault::Count();
}

class RestoreMoveCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    // One undisturbed run: the final files, the number of durable
    // operations, and which of them is the append.
    RestoreBed bed;
    CrashBed(bed);
    original_ = bed.Files();
    fault::Disarm();
    gAppendAt = 0;
    fault::Observe(&NoteAppend);
    ASSERT_TRUE(bed.Run().ran());
    fault::Observe(nullptr);
    operations_ = fault::Count();
    appendAt_ = gAppendAt;
    final_ = bed.Files();
    ASSERT_GT(appendAt_, 0u);
    ASSERT_EQ(NamesOf(bed.Path("USER.BBS")),
              (std::vector<std::string>{"Sysop", "Ann", "Bob", "T0", "T2", "T5"}));
    ASSERT_EQ(NamesOf(bed.Path("USER.PRG")), (std::vector<std::string>{"K1", "K3", "K4"}));
  }
  void TearDown() override { fault::Disarm(); }

  enum class State { kBefore, kWindow, kAfter, kBroken };
  State Classify(const std::map<std::string, std::string>& files) const {
    auto same = [&](const std::map<std::string, std::string>& want, const char* name) {
      return files.count(name) == want.count(name) &&
             (!want.count(name) || files.at(name) == want.at(name));
    };
    const bool userBefore = same(original_, "USER.BBS"), userAfter = same(final_, "USER.BBS");
    const bool prgBefore = same(original_, "USER.PRG"), prgAfter = same(final_, "USER.PRG");
    if (userBefore && prgBefore && same(original_, "USER.IDX")) return State::kBefore;
    if (userAfter && prgBefore && same(original_, "USER.IDX")) return State::kWindow;
    if (userAfter && prgAfter) return State::kAfter;
    return State::kBroken;
  }
  // The repair the next start makes: the move done or undone, each user
  // once, no leftover.
  void ExpectRepaired(RestoreBed& bed) {
    RepairInterruptedPurge(bed.base, bed.input.systemPath);
    const std::map<std::string, std::string> files = bed.Files();
    const State s = Classify(files);
    EXPECT_TRUE(s == State::kBefore || s == State::kAfter) << int(s);
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(original_.count(name) || final_.count(name)) << name << " after the repair";
  }

  std::map<std::string, std::string> original_, final_;
  uint64_t operations_ = 0, appendAt_ = 0;
};

TEST_F(RestoreMoveCrash, AKillAtAnyFileOperationLosesNoRecordAndTheRepairLeavesEachUserOnce) {
  bool sawWindow = false;
  State last = State::kBefore;
  for (uint64_t at = 1; at <= operations_ + 1; ++at) {
    SCOPED_TRACE("kill at operation " + std::to_string(at) + " of " + std::to_string(operations_));
    RestoreBed bed;
    CrashBed(bed);
    EXPECT_EQ(RunKilledAt(bed, at), at <= operations_ ? 137 : 0);
    std::map<std::string, std::string> files = bed.Files();
    const State s = Classify(files);
    ASSERT_NE(s, State::kBroken);
    // Up to the append the files stand as they were; the moved records
    // exist twice only from the append until the purged-users file goes.
    if (at <= appendAt_)
      EXPECT_EQ(s, State::kBefore);
    else
      EXPECT_NE(s, State::kBefore);
    EXPECT_GE(int(s), int(last));
    last = s;
    sawWindow |= s == State::kWindow;
    if (at > operations_) {
      EXPECT_EQ(s, State::kAfter);
    }
    // A stale .P$$ and the journal are the only other files a kill may leave.
    files.erase("USER.P$$");
    files.erase("USER.J$$");
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(original_.count(name) || final_.count(name)) << name;
    ExpectRepaired(bed);
  }
  EXPECT_TRUE(sawWindow);
}

TEST_F(RestoreMoveCrash, AFailedFileOperationLeavesEveryFileAsItWasUntilTheAppendIsFlushed) {
  for (uint64_t at = 1; at <= operations_; ++at) {
    SCOPED_TRACE("disk full at operation " + std::to_string(at));
    RestoreBed bed;
    CrashBed(bed);
    fault::Arm(at, fault::Action::kDiskFull);
    EXPECT_THROW(bed.Run(), Failure);
    fault::Disarm();
    const auto files = bed.Files();
    // A failed append or flush of it is taken back at once; after it the
    // journal stays for the repair.
    if (at <= appendAt_ + 1) {
      EXPECT_EQ(files, original_);
    } else {
      EXPECT_NE(Classify(files), State::kBroken);
    }
    ExpectRepaired(bed);
  }
}

// An append that the disk cut short, and one that went whole before the
// move stopped, each with a record the BBS appended behind it: the repair
// takes the first back (the BBS's record moved down over its bytes) and
// completes the second.
TEST(RestoreMoveRepair, CutsBackAPartialAppendAndCompletesAWholeOne) {
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "partial");
    RestoreBed bed;
    CrashBed(bed);
    const std::string user = ReadBytes(bed.Path("USER.BBS"));
    const std::string prg = ReadBytes(bed.Path("USER.PRG"));
    // The move killed just after its append.
    uint64_t appendAt = 0;
    {
      RestoreBed counted;
      CrashBed(counted);
      fault::Disarm();  // counted from here
      gAppendAt = 0;
      fault::Observe(&NoteAppend);
      counted.Run();
      fault::Observe(nullptr);
      fault::Disarm();
      appendAt = gAppendAt;
    }
    ASSERT_EQ(RunKilledAt(bed, appendAt + 1), 137);
    std::string appended = ReadBytes(bed.Path("USER.BBS")).substr(user.size());
    ASSERT_EQ(appended.size(), 3u * 460);
    const std::string bbs = Bytes(RestoreUser("New", 0, 40));
    // What the disk took of it, then the BBS's record.
    WriteBytes(bed.Path("USER.BBS"), user + (whole ? appended : appended.substr(0, 700)) + bbs);
    RepairInterruptedPurge(bed.base, bed.input.systemPath);
    EXPECT_EQ(ReadBytes(bed.Path("USER.BBS")), user + (whole ? appended : "") + bbs);
    if (whole) {
      EXPECT_EQ(NamesOf(bed.Path("USER.PRG")), (std::vector<std::string>{"K1", "K3", "K4"}));
    } else {
      EXPECT_EQ(ReadBytes(bed.Path("USER.PRG")), prg);
    }
    EXPECT_FALSE(bed.dir.Has("USER.P$$"));
    EXPECT_FALSE(bed.dir.Has("USER.J$$"));
  }
}


// The chunks' appends, seen by the hook's observer. With gBbsUserFile set,
// the BBS adds a user (taking the next free slot as it does) after each
// chunk is written, before it is flushed.
std::vector<uint64_t> gChunkAppends;
std::string gBbsUserFile;
void NoteChunks(fault::Op op, const char* path, const char*) {
  if (!path || !std::string_view(path).ends_with("/USER.BBS")) return;
  if (op == fault::Op::kWrite) gChunkAppends.push_back(fault::Count());
  if (op != fault::Op::kFlush || gBbsUserFile.empty() || gChunkAppends.empty()) return;
  UserStore s;
  const uint16_t slot = NextFreeSlot(s, gBbsUserFile);
  std::ofstream(gBbsUserFile, std::ios::binary | std::ios::app)
      << Bytes(RestoreUser("New" + std::to_string(gChunkAppends.size()), 0, slot));
}

TEST(RestoreMoveChunks, ABbsAppendLandsBetweenTwoChunksAndKeepsItsOwnSlot) {
  RestoreBed bed;
  ChunkBed(bed);
  bed.input.appendLimit = 2 * 460;
  fault::Disarm();
  gChunkAppends.clear();
  gBbsUserFile = bed.Path("USER.BBS");
  fault::Observe(&NoteChunks);
  const RestoreResult r = bed.Run();
  fault::Observe(nullptr);
  gBbsUserFile.clear();
  ASSERT_TRUE(r.ran());
  ASSERT_EQ(gChunkAppends.size(), 4u);  // 7 users, 2 a chunk
  EXPECT_EQ(NamesOf(bed.Path("USER.BBS")),
            (std::vector<std::string>{"Sysop", "Ann", "Bob", "T0", "T1", "New1", "T2", "T3",
                                      "New2", "T4", "T5", "New3", "T6", "New4"}));
  EXPECT_EQ(NamesOf(bed.Path("USER.PRG")), (std::vector<std::string>{"K0", "K1", "K2"}));
  // No two users share a last-read slot.
  const std::string bytes = ReadBytes(bed.Path("USER.BBS"));
  std::set<uint16_t> slots;
  for (size_t at = 0; at + 460 <= bytes.size(); at += 460)
    EXPECT_TRUE(slots.insert(le::U16(reinterpret_cast<const uint8_t*>(bytes.data()) + at + kSlotOff))
                    .second)
        << "record " << at / 460;
}

// A kill or a write that lands in part at every file operation of a
// chunked move, then the repair the
// next start makes: every user exactly once, and the files as before the
// move (killed before its first chunk) or as the undisturbed move leaves
// them.
TEST(RestoreMoveChunks, AKillAtEachChunkLeavesAMoveTheRepairCompletes) {
  std::map<std::string, std::string> original, final;
  uint64_t operations = 0;
  {
    RestoreBed bed;
    ChunkBed(bed);
    bed.input.appendLimit = 2 * 460;
    original = bed.Files();
    fault::Disarm();
    gChunkAppends.clear();
    fault::Observe(&NoteChunks);
    ASSERT_TRUE(bed.Run().ran());
    fault::Observe(nullptr);
    operations = fault::Count();
    final = bed.Files();
    ASSERT_EQ(gChunkAppends.size(), 4u);
  }
  const std::vector<std::string> everyone = {"Ann", "Bob", "K0", "K1", "K2", "Sysop",
                                             "T0",  "T1",  "T2", "T3", "T4", "T5", "T6"};
  int completed = 0, midway = 0;
  for (const fault::Action action : {fault::Action::kKill, fault::Action::kPartialWrite})
  for (uint64_t at = 1; at <= operations + 1; ++at) {
    SCOPED_TRACE((action == fault::Action::kKill ? "kill" : "partial write") +
                 std::string(" at operation ") + std::to_string(at) + " of " +
                 std::to_string(operations));
    RestoreBed bed;
    ChunkBed(bed);
    bed.input.appendLimit = 2 * 460;
    const int code = fixture::RunArmedChild(at, action, [&] { bed.Run(); });
    if (action == fault::Action::kKill) {
      EXPECT_EQ(code, at <= operations ? 137 : 0);
    }
    const size_t standing = NamesOf(bed.Path("USER.BBS")).size();
    if (standing > 3 && standing < kChunkUsersAfter.size()) ++midway;
    RepairInterruptedPurge(bed.base, bed.input.systemPath);
    std::vector<std::string> names = NamesOf(bed.Path("USER.BBS"));
    if (bed.dir.Has("USER.PRG")) {
      const std::vector<std::string> left = NamesOf(bed.Path("USER.PRG"));
      if (bed.Files().at("USER.PRG") == original.at("USER.PRG")) {
        // The move did not happen: the purged-users file as it was.
        EXPECT_EQ(bed.Files(), original);
      }
      names.insert(names.end(), left.begin(), left.end());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, everyone);
    const std::map<std::string, std::string> files = bed.Files();
    EXPECT_TRUE(files == original || files == final);
    completed += files == final;
  }
  EXPECT_GT(midway, 0);  // kills that left some chunks appended and others not
  EXPECT_GT(completed, 0);
}

#endif

}  // namespace
}  // namespace tav::maint
