#include "support/doubles.h"
#include "userfile/user_store.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/errors.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

using fixture::MakeUser;
using fixture::ReadBytes;
using fixture::WriteUserFile;

// SetUp only fills in the paths. No user file exists until a test writes one, so each test chooses
// its own records, stride and trailing bytes.
class UserStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.base = dir / "USER";
    s.userPath = s.base + ".BBS";
  }
  std::string UserFile() const { return dir / "USER.BBS"; }
  // n users "User 0".."User n-1", slot = number, at stride L, bytes 460..L-1 = 0xEE.
  void Write(int n, int L = 460, std::string_view trailing = "") {
    std::vector<UserRecord> users;
    for (int i = 0; i < n; ++i) {
      users.push_back(MakeUser("User " + std::to_string(i), L));
      users.back().SetLastReadSlot(uint16_t(i));
    }
    // The pad value is not zero, so a write that runs past the 460-byte image into the rest of a
    // longer record becomes visible.
    WriteUserFile(UserFile(), users, L, trailing, 0xEE);
  }
  // CountRecords returns the number of the last record, not how many there are. It also sets
  // s.recordLength and loads the first record into s.rec, so a call replaces whatever the buffer
  // held.
  void Count() { s.highestRecord = CountRecords(s, s.userPath); }

  // Declared before the store, so the directory is removed after the store has been destroyed.
  fixture::TempDir dir;
  UserStore s;
  FakeClock clock;
};

TEST_F(UserStoreTest, CountsWholeRecordsAtEitherStride) {
  struct Case {
    int n, L;
    // A partial record at the end is not counted: 4 records of 500 bytes and 499 more make 2499
    // bytes, which is 4 whole records, so the highest number is 3.
    std::string trailing;
  } cases[] = {{10, 460, std::string(100, 'x')}, {1, 460, ""}, {4, 500, std::string(499, 'x')}};
  for (const Case& c : cases) {
    Write(c.n, c.L, c.trailing);
    EXPECT_EQ(CountRecords(s, s.userPath), c.n - 1);
    EXPECT_EQ(s.recordLength, c.L);
    EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 6), "User 0");  // first record in the buffer
  }
}

TEST_F(UserStoreTest, CountRefusesUnusableRecordLengths) {
  Write(3);
  // The stride comes from the first record, which holds its length divided by 20: 23 for 460 bytes
  // and 25 for 500. Changing that one byte is enough to make the file unusable.
  auto setRecLen20 = [&](uint8_t v) {
    auto users = fixture::ReadUserFile(UserFile());
    users[0].SetRecLen20(v);
    WriteUserFile(UserFile(), users);
  };
  // A length of zero is reported by a Failure of its own kind, while a length that is too small
  // gives a BadUserFile whose message names the file and the length.
  setRecLen20(0);
  try {
    CountRecords(s, s.userPath);
    FAIL() << "RecLen20 0 accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), Fail::kRecordLength);
  }
  setRecLen20(22);  // 440 bytes: every write would overlap the next record
  try {
    CountRecords(s, s.userPath);
    FAIL() << "RecLen20 22 accepted";
  } catch (const BadUserFile& b) {
    EXPECT_NE(b.message.find("USER.BBS"), std::string::npos) << b.message;
    EXPECT_NE(b.message.find("440"), std::string::npos) << b.message;
  }
}

TEST_F(UserStoreTest, CountRefusesFilesShorterThanOneRecord) {
  // The length that counts is the record's own stride: 460 bytes hold a complete image, but they
  // are still too few for a file of 500-byte records.
  struct Case {
    int L;
    size_t bytes;
  } cases[] = {{460, 0}, {460, 459}, {500, 460}, {500, 499}};
  for (const Case& c : cases) {
    UserRecord u = MakeUser("Short", c.L);
    std::string bytes(reinterpret_cast<const char*>(u.bytes.data()), u.bytes.size());
    // Cuts the 460-byte image short or, for 499, extends it with zeros.
    bytes.resize(c.bytes, '\0');
    fixture::WriteBytes(UserFile(), bytes);
    try {
      CountRecords(s, s.userPath);
      // Unlike FAIL, this does not leave the function, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.bytes << " bytes";
    } catch (const BadUserFile& b) {
      EXPECT_NE(b.message.find("USER.BBS"), std::string::npos) << b.message;
    }
  }
  // An empty purged-users file is fine where the caller allows it.
  fixture::WriteBytes(UserFile(), "");
  s.recordLength = 500;
  // With the third argument set, an empty file gives -1, the highest number of a file without
  // records. There is no first record to take a stride from, so the one already in the store must
  // stay.
  EXPECT_EQ(CountRecords(s, s.userPath, true), -1);
  EXPECT_EQ(s.recordLength, 500);
}

TEST_F(UserStoreTest, ReadAndWriteMoveOnlyTheImageAtItsStride) {
  for (int L : {460, 500}) {
    SCOPED_TRACE(L);
    Write(5, L);
    Count();
    const std::string before = ReadBytes(UserFile());
    ReadRecord(s, 3);
    EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 6), "User 3");
    // WriteRecord stores to the position in currentRecord, which the test sets apart from the
    // number it passes to ReadRecord.
    s.currentRecord = 3;
    s.rec.SetCity("Springfield");
    s.recordModified = true;
    WriteRecord(s);
    EXPECT_FALSE(s.recordModified);
    const std::string after = ReadBytes(UserFile());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      // At stride 500 the image of record 3 covers bytes 1500 to 1959; bytes 1960 to 1999 are pad
      // and must not change.
      bool inImage = i >= size_t(3 * L) && i < size_t(3 * L + 460);
      if (!inImage) {
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
      }
    }
    // The city starts 36 bytes into the image, right after the name.
    EXPECT_EQ(after.substr(size_t(3 * L + 36), 11), "Springfield");
    // Bytes 460..L-1 of every record still hold the pad.
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(after.substr(size_t(r * L + 460), size_t(L - 460)), std::string(size_t(L - 460), '\xEE'));
  }
}

TEST_F(UserStoreTest, ReadRefreshesFlagTextsAndDescription) {
  Write(2);
  auto users = fixture::ReadUserFile(UserFile());
  // The flag texts run from the lowest bit: 0x21 has bits 0 and 5 set, which gives a Y in the
  // first and sixth places.
  users[1].SetBits(0x21);
  // Bits 7 and 8 are set, but the text has only eight letters: bit 7 is the Y at its end and bit 8
  // does not appear.
  users[1].SetBits2(0x0180);
  // The helper returns the offset at which it put the entry, and the record must hold it before
  // the file is written again.
  users[1].SetExtOffset(fixture::AppendDescriptionEntry(dir / "USER.EXT", 1, "Hello there"));
  WriteUserFile(UserFile(), users);
  Count();
  ReadRecord(s, 1);
  EXPECT_EQ(s.bitsText, "YNNNNYNN");
  EXPECT_EQ(s.bits2Text, "NNNNNNNY");
  EXPECT_EQ(s.descLines[0], "Hello there" + std::string(44, ' '));
  // Restore mode skips the description.
  s.restoreMode = true;
  // A marker that a loaded description would overwrite, even an empty one, since that fills the
  // lines with blanks.
  s.descLines[0] = std::string(55, 'q');
  ReadRecord(s, 1);
  EXPECT_EQ(s.descLines[0], std::string(55, 'q'));
}

// No field is edited here, so the index has to go with a write that changes nothing as well.
TEST_F(UserStoreTest, WriteDeletesTheHostIndex) {
  Write(2);
  Count();
  fixture::WriteBytes(dir / "USER.IDX", "index");
  ReadRecord(s, 0);
  WriteRecord(s);
  EXPECT_FALSE(dir.Has("USER.IDX"));
  WriteRecord(s);  // and no complaint when there is none
  EXPECT_FALSE(dir.Has("USER.IDX"));
  fixture::WriteBytes(dir / "user.idx", "index");  // whatever its case on disk
  WriteRecord(s);
  EXPECT_FALSE(dir.Has("user.idx"));
}

TEST(RecordFields, CoverTheNamedFieldsAndLeaveTheReservedBytes) {
  // The reserved areas of the layout: 110-111, 131-132, 214-231, 235, 406-459.
  std::array<bool, UserRecord::kSize> reserved{};
  // Each pair is a first byte and the byte after the last, so {110, 112} means bytes 110 and 111.
  for (auto [from, to] : {std::pair{110, 112}, {131, 133}, {214, 232}, {235, 236}, {406, 460}})
    for (int i = from; i < to; ++i) reserved[size_t(i)] = true;
  std::array<int, UserRecord::kSize> covered{};
  int last = -1;
  for (const FieldSpan& f : RecordFields()) {
    // Starting from -1 lets the field at offset 0 pass and makes the offsets strictly rising.
    EXPECT_GT(f.offset, last) << "fields in offset order";
    last = f.offset;
    // Counted rather than flagged, so two fields that share a byte show up as 2.
    for (int i = f.offset; i < f.offset + f.width; ++i) ++covered[size_t(i)];
  }
  for (int i = 0; i < UserRecord::kSize; ++i)
    EXPECT_EQ(covered[size_t(i)], reserved[size_t(i)] ? 0 : 1) << "byte " << i;
}

// One user changed twice at once: by the BBS on disk and by the operator in
// tav. A write-back keeps what only the BBS changed.
TEST_F(UserStoreTest, WriteBackPutsOnlyTheOperatorsChangesOntoTheRecordOnDisk) {
  using Edit = std::function<void(UserRecord&)>;
  struct Case {
    const char* what;
    // The first edit is applied to the file and the second to s.rec, which still holds the record
    // as it was before the first.
    Edit bbs, op;
    std::function<void(const UserRecord&)> check;
  } cases[] = {
      {"the BBS changed a field the operator left", [](UserRecord& r) { r.SetCallTot(4242); },
       [](UserRecord& r) { r.SetNulls(7); },
       [](const UserRecord& r) {
         EXPECT_EQ(r.CallTot(), 4242);
         EXPECT_EQ(r.Nulls(), 7);
       }},
      {"only the operator changed", [](UserRecord&) {}, [](UserRecord& r) { r.SetCity("Op Town"); },
       [](const UserRecord& r) { EXPECT_EQ(TextForDisplay(r.City()).substr(0, 7), "Op Town"); }},
      {"both changed the same field", [](UserRecord& r) { r.SetCallTot(4242); },
       [](UserRecord& r) { r.SetCallTot(5); },
       [](const UserRecord& r) { EXPECT_EQ(r.CallTot(), 5); }},
      // Different bytes of one number: the operator's whole value, not a mix.
      {"both changed different bytes of one number", [](UserRecord& r) { r.SetMsgR(0x0101); },
       [](UserRecord& r) { r.SetMsgR(0x020100); },
       [](const UserRecord& r) { EXPECT_EQ(r.MsgR(), 0x020100); }},
      {"both changed different text fields", [](UserRecord& r) { r.SetCity("BBS Town"); },
       [](UserRecord& r) { r.SetName("Renamed"); },
       [](const UserRecord& r) {
         EXPECT_EQ(TextForDisplay(r.City()).substr(0, 8), "BBS Town");
         EXPECT_EQ(TextForDisplay(r.Name()).substr(0, 8), "Renamed ");
       }},
      {"both changed different bytes of a reserved area",
       [](UserRecord& r) { r.SetU8(406, 0xB1); }, [](UserRecord& r) { r.SetU8(407, 0x0A); },
       [](const UserRecord& r) {
         // Reserved bytes belong to no field, so there is no whole value to keep together and they
         // merge one byte at a time.
         EXPECT_EQ(r.U8(406), 0xB1);
         EXPECT_EQ(r.U8(407), 0x0A);
       }},
      {"both changed the same reserved byte", [](UserRecord& r) { r.SetU8(220, 0xB1); },
       [](UserRecord& r) { r.SetU8(220, 0x0A); },
       [](const UserRecord& r) { EXPECT_EQ(r.U8(220), 0x0A); }},
      {"the operator changed a field and back", [](UserRecord& r) { r.SetCallTot(4242); },
       [](UserRecord& r) {
         // The field ends up equal to what was read, so it counts as unchanged and the 4242 on
         // disk survives.
         const uint16_t was = r.CallTot();
         r.SetCallTot(9);
         r.SetCallTot(was);
       },
       [](const UserRecord& r) { EXPECT_EQ(r.CallTot(), 4242); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(3);
    Count();
    s.currentRecord = 1;
    ReadRecord(s, 1);
    // From 0x0100 the BBS changes only the lowest byte (0x0101) and the operator only the third
    // (0x020100). Merging byte by byte would give 0x020101, a number neither of them stored.
    s.rec.SetMsgR(0x0100);  // a known starting value for the byte cases
    s.recordModified = true;
    // Makes the starting value part of the record as last known from disk. Without this write,
    // MsgR would count as the operator's change in every case.
    WriteRecord(s);
    auto users = fixture::ReadUserFile(UserFile());
    c.bbs(users[1]);
    // Changes the file behind the store's back; s.rec is now out of date, as it is when the BBS
    // writes while the record is on screen.
    WriteUserFile(UserFile(), users);
    c.op(s.rec);
    s.recordModified = true;
    WriteRecord(s);
    const auto after = fixture::ReadUserFile(UserFile());
    c.check(after[1]);
    // Compared with the file as the BBS left it, so the write-back must not touch the neighbours.
    EXPECT_EQ(after[0].bytes, users[0].bytes);
    EXPECT_EQ(after[2].bytes, users[2].bytes);
    // What is in memory is what went to disk.
    EXPECT_EQ(s.rec.bytes, after[1].bytes);
    EXPECT_EQ(s.recAsRead.bytes, after[1].bytes);
  }
}

// The record stays in memory between two writes. The second must compare with what the first one
// left on disk, not with what was read at the start.
TEST_F(UserStoreTest, ASecondWriteBackKeepsWhatTheBbsChangedSinceTheFirst) {
  Write(2);
  Count();
  s.currentRecord = 1;
  ReadRecord(s, 1);
  auto bbsSets = [&](uint16_t calls, uint8_t bits) {
    auto users = fixture::ReadUserFile(UserFile());
    users[1].SetCallTot(calls);
    users[1].SetBits(bits);
    WriteUserFile(UserFile(), users);
  };
  bbsSets(4242, 0x21);
  s.rec.SetNulls(7);
  s.recordModified = true;
  WriteRecord(s);  // e.g. before the menu bar opens; the record stays current
  // The value merged from disk is in the buffer too, and the flag text has been rebuilt from the
  // merged bits.
  EXPECT_EQ(s.rec.CallTot(), 4242);
  EXPECT_EQ(s.bitsText, "YNNNNYNN");
  // If the comparison still used the first read, the 4242 in memory would look like the operator's
  // edit and overwrite this 4300.
  bbsSets(4300, 0x21);
  s.rec.SetCity("Later");
  s.recordModified = true;
  WriteRecord(s);
  const UserRecord r = fixture::ReadUserFile(UserFile())[1];
  EXPECT_EQ(r.CallTot(), 4300);
  EXPECT_EQ(r.Nulls(), 7);
  EXPECT_EQ(TextForDisplay(r.City()).substr(0, 5), "Later");
}

TEST_F(UserStoreTest, WriteBackToAShrunkFileWritesNothing) {
  struct Case {
    int L;
    int64_t length;  // the file's length when the record is written back
    bool written;
  } cases[] = {
      {460, 3 * 460, false},        // cut below the record
      {460, 4 * 460 + 100, false},  // the record only partly there
      {500, 4 * 500 + 460, false},  // the image fits, the whole record does not
      {460, 5 * 460, true},
      {500, 5 * 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.L << " " << c.length);
    Write(5, c.L);
    Count();
    s.currentRecord = 4;
    ReadRecord(s, 4);
    s.rec.SetCity("Edited");
    s.recordModified = true;
    fixture::WriteBytes(dir / "USER.IDX", "index");
    // The file shrinks between reading and writing, so the count in the store is out of date. At
    // stride 460, record 4 starts at byte 1840, past the end of a file cut to 1380 bytes.
    std::filesystem::resize_file(UserFile(), uintmax_t(c.length));
    const std::string before = ReadBytes(UserFile());
    if (c.written) {
      WriteRecord(s);
      EXPECT_EQ(TextForDisplay(fixture::ReadUserFile(UserFile(), c.L)[4].City()).substr(0, 6),
                "Edited");
    } else {
      EXPECT_THROW(WriteRecord(s), RecordNotSaved);
      EXPECT_EQ(ReadBytes(UserFile()), before);
      // The index stays because the file it belongs to was not written.
      EXPECT_TRUE(dir.Has("USER.IDX"));
    }
    // The flag is cleared in both outcomes, also when the write was refused.
    EXPECT_FALSE(s.recordModified);
  }
}

TEST_F(UserStoreTest, RefreshCountFollowsTheFileAndClampsTheCurrentRecord) {
  Write(5);
  Count();
  s.currentRecord = 4;
  // Adds two whole records and 7 stray bytes, so 5 records become 7 and the highest number is 6.
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is counted.
  std::ofstream(UserFile(), std::ios::binary | std::ios::app)
      << fixture::ReadBytes(UserFile()).substr(0, 2 * 460) << "partial";
  EXPECT_EQ(RefreshCount(s), 6);
  EXPECT_EQ(s.highestRecord, 6);
  EXPECT_EQ(s.currentRecord, 4);
  std::filesystem::resize_file(UserFile(), 3 * 460);
  // Three records are left, so the current position 4 is moved back to 2, the last one there is.
  EXPECT_EQ(RefreshCount(s), 2);
  EXPECT_EQ(s.currentRecord, 2);
}

TEST_F(UserStoreTest, SortedViewShowsRecordsPastItsOrderInFileOrder) {
  Write(3);
  Count();
  s.sortPrimary = 1;
  s.sortOrder = {2, 0, 1};
  s.currentRecord = 1;  // record 0
  Write(6);  // the BBS added records 3, 4 and 5
  EXPECT_EQ(RefreshCount(s), 5);
  // The new record numbers go to the end in file order; the positions already sorted do not move.
  EXPECT_EQ(s.sortOrder, (std::vector<int32_t>{2, 0, 1, 3, 4, 5}));
  EXPECT_EQ(s.currentRecord, 1);
  ReadRecord(s, 4);
  EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 6), "User 4");
  // Cut to three records: positions of records past the end go, the
  // current record keeps its place where it is still there.
  s.sortOrder = {5, 2, 4, 0, 3, 1};
  s.currentRecord = 3;  // record 0
  std::filesystem::resize_file(UserFile(), 3 * 460);
  EXPECT_EQ(RefreshCount(s), 2);
  // Records 5, 4 and 3 are gone and the rest keep their order. Record 0 moves from position 3 to
  // position 1, and currentRecord follows it.
  EXPECT_EQ(s.sortOrder, (std::vector<int32_t>{2, 0, 1}));
  EXPECT_EQ(s.currentRecord, 1);
  // A current record that went is clamped to the last position.
  s.sortOrder = {1, 0, 2};
  s.currentRecord = 2;  // record 2
  std::filesystem::resize_file(UserFile(), 2 * 460);
  RefreshCount(s);
  EXPECT_EQ(s.sortOrder, (std::vector<int32_t>{1, 0}));
  // Record 2 no longer exists, so there is nothing to follow and position 2 becomes 1.
  EXPECT_EQ(s.currentRecord, 1);
}

TEST_F(UserStoreTest, SortedViewMapsPositionsToRecords) {
  Write(4);
  Count();
  // Position p shows record sortOrder[p], so position 0 is record 2 and position 3 is record 1.
  s.sortOrder = {2, 0, 3, 1};
  s.sortPrimary = 1;
  ReadRecord(s, 0);
  EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 6), "User 2");
  s.currentRecord = 3;
  ReadRecord(s, 3);
  s.rec.SetCity("Moved");
  WriteRecord(s);
  auto users = fixture::ReadUserFile(UserFile());
  // The write goes through the same mapping as the read: an edit at position 3 lands in record 1.
  EXPECT_EQ(TextForDisplay(users[1].City()).substr(0, 5), "Moved");
  EXPECT_EQ(PhysicalIndex(s, 2), 3);
  // The order is left in place on purpose: sortPrimary alone decides whether it applies.
  s.sortPrimary = 0;  // no sort in force: positions are record numbers
  EXPECT_EQ(PhysicalIndex(s, 2), 2);
}

TEST_F(UserStoreTest, RestoreModeReadsThePurgedFile) {
  Write(2);
  WriteUserFile(dir / "USER.PRG", {MakeUser("Purged One")});
  s.userPath = s.base + ".PRG";
  s.restoreMode = true;
  // The caller chooses the file by setting userPath; the count then works as it does for the main
  // file.
  s.highestRecord = CountRecords(s, s.userPath);
  EXPECT_EQ(s.highestRecord, 0);
  ReadRecord(s, 0);
  EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 10), "Purged One");
}

// The slots are taken in signed order, and the answer is the first gap above the lowest or,
// without a gap, the highest plus one. So {5, 6, 8} gives 7 although 0 is unused, and {7, 7, 7}
// gives 8 because duplicates are no gap.
TEST_F(UserStoreTest, NextFreeSlot) {
  struct Case {
    std::vector<uint16_t> slots;
    uint16_t free;
  } cases[] = {
      {{0, 1, 2, 3}, 4}, {{0, 1, 3, 4}, 2}, {{5, 6, 8}, 7}, {{1, 2, 3}, 4},
      {{0}, 1},          {{3, 0, 2}, 1},    {{7, 7, 7}, 8}, {{4, 0xFFFF, 0}, 1},
      // 0xFFFF sorts as -1 in signed order: -1, 0, 1 are in a row.
      {{0xFFFF, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    std::vector<UserRecord> users;
    for (uint16_t slot : c.slots) {
      users.push_back(MakeUser("U"));
      users.back().SetLastReadSlot(slot);
    }
    // Marks the last record, so that the check on the buffer can tell it from the others.
    users.back().SetName("Last");
    WriteUserFile(UserFile(), users);
    EXPECT_EQ(NextFreeSlot(s, s.userPath), c.free) << ::testing::PrintToString(c.slots);
    EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 4), "Last");  // buffer holds the last record
  }
}

// At stride 500 a reader that assumed 460 would take slots from the wrong bytes from the second
// record on. The gap lies deep in the file, so slots from both sides of it must be gathered before
// it shows.
TEST_F(UserStoreTest, NextFreeSlotOverManyBlocksAtStride500) {
  std::vector<UserRecord> users;
  for (int i = 0; i < 1000; ++i) {
    users.push_back(MakeUser("U", 500));
    users.back().SetLastReadSlot(uint16_t(i < 700 ? i : i + 1));  // 700 is free
  }
  WriteUserFile(UserFile(), users, 500);
  EXPECT_EQ(NextFreeSlot(s, s.userPath), 700);
}

// The length word counts the NUL, so 2 to 166 are the lengths that give a text. Anything outside
// that range, or an entry that does not fit in the file, reads as an empty description rather than
// as an error.
TEST_F(UserStoreTest, LoadDescriptionBounds) {
  const std::string ext = dir / "USER.EXT";
  const std::string text165 = std::string(55, 'a') + std::string(55, 'b') + std::string(55, 'c');
  int32_t full = fixture::AppendDescriptionEntry(ext, 7, text165);
  int32_t one = fixture::AppendDescriptionEntry(ext, 7, "x");
  std::string bytes = ReadBytes(ext);
  // Hand-made entries of length 1 and 167, and one whose text runs past the end.
  auto entry = [](uint16_t n) {
    // Only the 4-byte entry header: slot 7 and then the length, low byte first. The body is added
    // separately so that it can disagree with the length.
    std::string e = {char(7), char(0), char(n & 0xFF), char(n >> 8)};
    return e;
  };
  int32_t len1 = int32_t(bytes.size());
  bytes += entry(1) + std::string(1, '\0');
  int32_t len167 = int32_t(bytes.size());
  bytes += entry(167) + std::string(167, 'z');
  int32_t cut = int32_t(bytes.size());
  // Promises 50 bytes where only 13 follow, and it is the last entry, so the file ends inside it.
  bytes += entry(50) + "only a little";
  fixture::WriteBytes(ext, bytes);
  // An offset here finds nothing at all, and one 2 bytes earlier finds too little for the 4-byte
  // entry header.
  int32_t pastEnd = int32_t(bytes.size());

  struct Case {
    int32_t offset;
    std::string text;
  } cases[] = {
      {full, text165}, {one, "x"}, {0, ""}, {-4, ""}, {len1, ""}, {len167, ""},
      {cut, ""},       {pastEnd, ""}, {pastEnd - 2, ""}, {1 << 30, ""},
  };
  for (const Case& c : cases) {
    s.rec.SetExtOffset(c.offset);
    // Left over from an imagined earlier record: an empty result must still blank all three lines.
    s.descLines[1] = "junk";
    EXPECT_EQ(LoadDescription(s), c.text) << c.offset;
    if (c.text.empty()) {
      for (const auto& line : s.descLines) EXPECT_EQ(line, std::string(55, ' '));
    }
  }
  s.rec.SetExtOffset(full);
  LoadDescription(s);
  // The stored text has no line breaks; it is cut into lines every 55 characters.
  EXPECT_EQ(s.descLines[0], std::string(55, 'a'));
  EXPECT_EQ(s.descLines[1], std::string(55, 'b'));
  EXPECT_EQ(s.descLines[2], std::string(55, 'c'));
  // No description file at all.
  std::filesystem::remove(ext);
  EXPECT_EQ(LoadDescription(s), "");
}

TEST_F(UserStoreTest, AppendSetsTheDefaults) {
  for (int L : {460, 500}) {
    SCOPED_TRACE(L);
    Write(3, L);
    Count();
    fixture::WriteBytes(dir / "USER.IDX", "index");
    const std::string before = ReadBytes(UserFile());
    // The two area names, the privilege and the class word, as the expected record below uses
    // them.
    NewRecordDefaults d{"General", "Uploads", 20, 0x1234};
    LocalTime now{2024, 6, 15, 12, 30, 44};
    clock.now = now;
    ASSERT_TRUE(AppendNewRecord(s, d, clock));

    const std::string after = ReadBytes(UserFile());
    ASSERT_EQ(after.size(), before.size() + size_t(L));
    EXPECT_EQ(after.substr(0, before.size()), before);
    // The part of a longer record behind its image is zero in a new record, unlike the 0xEE of the
    // older ones.
    EXPECT_EQ(after.substr(before.size() + 460), std::string(size_t(L - 460), '\0'));
    EXPECT_EQ(s.highestRecord, 3);
    EXPECT_EQ(s.currentRecord, 3);
    EXPECT_FALSE(dir.Has("USER.IDX"));

    // Built up from an empty record, so a byte that the append sets without being listed here
    // fails the comparison.
    UserRecord want;
    // The blanks are written out because the setter fills up with NULs; the area names below are
    // likewise padded to 64 by hand.
    want.SetName("New Record Created by TAV           ");
    // The three existing records use slots 0 to 2, so 3 is the next free one.
    want.SetLastReadSlot(3);
    want.SetHelpLvl(6);
    want.SetBits(0x02);
    want.SetBits2(0x80);
    // 23 or 25, so the new record states the same stride as the file it joins.
    want.SetRecLen20(uint8_t(L / 20));
    want.SetScrW(80);
    want.SetScrL(25);
    want.SetFilTran(255);
    const uint32_t stamp = LocalTimeToStamp(now);
    want.SetFCall(stamp);
    want.SetLPWChg(stamp);
    want.SetLCall(stamp);
    want.SetMsgArea("General" + std::string(57, ' '));
    want.SetFilArea("Uploads" + std::string(57, ' '));
    want.SetPriv(20);
    want.SetClassWord(0x1234);
    EXPECT_EQ(s.rec.bytes, want.bytes);  // every other byte is 0
    EXPECT_EQ(fixture::ReadUserFile(UserFile(), L)[3].bytes, want.bytes);
    // Bits is 0x02, so only the second letter is a Y.
    EXPECT_EQ(s.bitsText, "NYNNNNNN");
    EXPECT_EQ(s.descLines[0], std::string(55, ' '));
    EXPECT_EQ(StampToText(s.rec.LCall(), 0), "15/06/2412:30:44");
  }
}

// A clock whose sleeps let the "BBS" act, as it would while tav waits.
class ActingClock : public FakeClock {
 public:
  std::function<void()> onSleep;
  int sleeps = 0;
  void SleepMs(int d) override {
    FakeClock::SleepMs(d);
    // Counted before the callback runs, so inside it the first sleep is already number 1.
    ++sleeps;
    if (onSleep) onSleep();
  }
};

TEST_F(UserStoreTest, AppendWaitsForAWholeRecordAndNeverWritesOffTheGrid) {
  const std::string half(230, 'b');  // the first half of a record the BBS is writing
  struct Case {
    const char* what;
    std::string trailing;
    int completeAfterSleeps;  // the BBS ends its record after this many sleeps; -1 never
    bool appended;
    int records;  // whole records afterwards
  } cases[] = {
      {"whole from the start", "", -1, true, 3},
      {"the BBS finishes its record meanwhile", half, 5, true, 4},
      {"the BBS never finishes", half, -1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(2, 460, c.trailing);
    Count();
    ReadRecord(s, 1);
    s.currentRecord = 1;
    s.rec.SetCity("Pending");
    s.recordModified = true;
    ActingClock acting;
    acting.onSleep = [&] {
      // Acts on exactly one sleep; -1 never matches, so the record stays unfinished.
      if (acting.sleeps != c.completeAfterSleeps) return;
      std::ofstream(UserFile(), std::ios::binary | std::ios::app) << std::string(230, 'e');
    };
    // The partial record is waited for through the clock passed in, so no real time has to pass.
    EXPECT_EQ(AppendNewRecord(s, {}, acting), c.appended);
    // The pending change is written whatever becomes of the append.
    auto users = fixture::ReadUserFile(UserFile());
    EXPECT_EQ(TextForDisplay(users[1].City()).substr(0, 7), "Pending");
    const std::string bytes = ReadBytes(UserFile());
    // A refused append leaves the 230 trailing bytes alone: 2 * 460 + 230 = 1150.
    EXPECT_EQ(bytes.size(), size_t(c.records) * 460 + (c.appended ? 0 : c.trailing.size()));
    if (c.appended) {
      // The new record is the last one, on the grid; the BBS's record before it is whole.
      EXPECT_EQ(TextForDisplay(users.back().Name()).substr(0, 10), "New Record");
      EXPECT_EQ(s.highestRecord, c.records - 1);
      EXPECT_EQ(s.currentRecord, c.records - 1);
      if (c.records == 4) {
        EXPECT_EQ(bytes.substr(2 * 460, 460), half + std::string(230, 'e'));
      }
    } else {
      // Refused after about a second of polling, the current record untouched.
      EXPECT_GE(acting.ms, 1000);
      EXPECT_LE(acting.ms, 1100);
      // At least 40 sleeps within 1100 ms means the file is looked at every few dozen
      // milliseconds, not once at the end.
      EXPECT_GE(acting.sleeps, 40);
      EXPECT_EQ(s.currentRecord, 1);
      EXPECT_EQ(TextForDisplay(s.rec.City()).substr(0, 7), "Pending");
    }
  }
}

TEST_F(UserStoreTest, AppendInSortedViewStaysReachable) {
  Write(3);
  Count();
  s.sortPrimary = 1;
  s.sortOrder = {2, 1, 0};
  ASSERT_TRUE(AppendNewRecord(s, {}, clock));
  // The new record 3 joins the end of the order; otherwise position 3 would have no entry.
  EXPECT_EQ(s.sortOrder, (std::vector<int32_t>{2, 1, 0, 3}));
  EXPECT_EQ(s.currentRecord, 3);
  // Replaces the buffer first, so the name below has to come from the file and not from what the
  // append left in memory.
  ReadRecord(s, 0);
  ReadRecord(s, s.currentRecord);
  EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 10), "New Record");
}

// Works on s.rec alone, without a file. Status 0 is a plain record, 1 deleted and 2 permanent; a
// refused toggle must leave both the status and recordModified unchanged.
TEST_F(UserStoreTest, ToggleDeletedAndPermanent) {
  const uint16_t sysop = 100;
  s.rec.SetPriv(sysop);
  EXPECT_EQ(ToggleDeletedData(s, sysop), ToggleResult::kRefusedSysop);
  EXPECT_EQ(s.rec.Status(), 0);
  EXPECT_FALSE(s.recordModified);
  EXPECT_EQ(TogglePermanentData(s), ToggleResult::kChanged);  // sysops may be permanent
  EXPECT_EQ(s.rec.Status(), 2);
  EXPECT_TRUE(s.recordModified);

  s.rec.SetPriv(10);
  s.recordModified = false;
  EXPECT_EQ(ToggleDeletedData(s, sysop), ToggleResult::kRefusedPermanent);
  EXPECT_EQ(s.rec.Status(), 2);
  EXPECT_FALSE(s.recordModified);
  // Permanent has to be taken off before the record can be deleted, and that returns the status to
  // 0.
  TogglePermanentData(s);
  EXPECT_EQ(s.rec.Status(), 0);

  EXPECT_EQ(ToggleDeletedData(s, sysop), ToggleResult::kChanged);
  EXPECT_EQ(s.rec.Status(), 1);
  EXPECT_EQ(ToggleDeletedData(s, sysop), ToggleResult::kChanged);
  EXPECT_EQ(s.rec.Status(), 0);
  EXPECT_TRUE(s.recordModified);

  ToggleDeletedData(s, sysop);
  TogglePermanentData(s);  // a deleted record becomes permanent
  EXPECT_EQ(s.rec.Status(), 2);
  s.rec.SetStatus(7);  // an unknown status counts as "not deleted"
  ToggleDeletedData(s, sysop);
  EXPECT_EQ(s.rec.Status(), 1);
}

// Tagging switches a purged record between status 1 and 4 and keeps tagCount in step. The change
// is on disk when the call returns, so recordModified stays false.
TEST_F(UserStoreTest, ToggleTagWritesAtOnce) {
  std::vector<UserRecord> purged = {MakeUser("P0"), MakeUser("P1")};
  purged[0].SetStatus(1);
  purged[1].SetStatus(1);
  WriteUserFile(dir / "USER.PRG", purged);
  s.userPath = s.base + ".PRG";
  s.restoreMode = true;
  Count();
  s.currentRecord = 1;
  ReadRecord(s, 1);
  ToggleTagData(s);
  EXPECT_EQ(s.tagCount, 1);
  EXPECT_FALSE(s.recordModified);
  EXPECT_EQ(fixture::ReadUserFile(dir / "USER.PRG")[1].Status(), 4);
  ToggleTagData(s);
  EXPECT_EQ(s.tagCount, 0);
  EXPECT_EQ(fixture::ReadUserFile(dir / "USER.PRG")[1].Status(), 1);
}

TEST_F(UserStoreTest, RecordNumbersAndOffsetsAreNotLimitedTo16Bits) {
  // 4,300,000 records of 500 bytes: numbers far beyond 32,767 and offsets
  // beyond 2^31. The file is sparse, so it costs no disk space.
  const int32_t n = 4'300'000;
  const int L = 500;
  WriteUserFile(UserFile(), {MakeUser("First", L)}, L);
  std::error_code ec;
  // The added space reads as zeros; only the first record has contents, and it is the one the
  // stride comes from.
  std::filesystem::resize_file(UserFile(), uintmax_t(n) * L, ec);
  if (ec) GTEST_SKIP() << "no large sparse file here: " << ec.message();
  Count();
  ASSERT_EQ(s.highestRecord, n - 1);
  s.currentRecord = n - 1;
  s.rec = MakeUser("Far away", L);
  WriteRecord(s);
  {
    std::ifstream in(UserFile(), std::ios::binary);
    // The last record starts at 4,299,999 * 500 = 2,149,999,500, just above 2^31, so the product
    // has to be formed in 64 bits.
    in.seekg(std::streamoff(int64_t(n - 1) * L));
    char name[8];
    in.read(name, 8);
    EXPECT_EQ(std::string(name, 8), "Far away");
  }
  ReadRecord(s, n - 1);
  EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 8), "Far away");
  s.sortPrimary = 1;
  s.sortOrder = {n - 1, 0};
  ReadRecord(s, 0);
  EXPECT_EQ(TextForDisplay(s.rec.Name()).substr(0, 8), "Far away");
  // The record was written inside the file; an offset that went wrong past the end would have made
  // it longer.
  EXPECT_EQ(std::filesystem::file_size(UserFile()), uintmax_t(n) * L);
}

// A write-back is for the user it was read as (LastReadSlot and Name). When
// another file stands under the name (another run's rewrite, perhaps at
// another stride) or the place holds another user, the edit goes to that
// user wherever the file holds it once, and nowhere when it does not.
TEST_F(UserStoreTest, AWriteBackFollowsItsUserOrWritesNothing) {
  struct Case {
    const char* what;
    bool newFile;            // renamed over the old file, else rewritten in place
    int L;                   // the rewrite's stride
    std::vector<int> users;  // the users of Write(5) in the rewrite, by number
    int found;               // where "User 3" stands then; -1: nowhere once
  } cases[] = {
      {"users purged before it", true, 460, {0, 2, 3, 4}, 2},
      {"sorted", true, 460, {4, 3, 2, 1, 0}, 1},
      {"widened", true, 500, {0, 1, 2, 3, 4}, 3},
      {"rewritten in place", false, 460, {1, 3, 0, 4, 2}, 1},
      {"purged", true, 460, {0, 1, 2, 4}, -1},
      {"in twice", true, 460, {3, 0, 1, 2, 3}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(5);
    Count();
    s.sortPrimary = 1;
    s.sortOrder = {4, 3, 2, 1, 0};
    s.currentRecord = 1;  // record 3
    ReadRecord(s, 1);
    s.rec.SetCity("Edited");
    s.recordModified = true;
    std::vector<UserRecord> users;
    for (int i : c.users) {
      users.push_back(MakeUser("User " + std::to_string(i), c.L));
      users.back().SetLastReadSlot(uint16_t(i));
    }
    const std::string rewrite = c.newFile ? dir / "USER.NEW" : UserFile();
    WriteUserFile(rewrite, users, c.L);
    if (c.newFile) std::filesystem::rename(rewrite, UserFile());
    const std::string before = ReadBytes(UserFile());

    if (c.found < 0) {
      try {
        WriteRecord(s);
        ADD_FAILURE() << "written";
      } catch (const RecordNotSaved& r) {
        EXPECT_EQ(r.why(), RecordNotSaved::Why::kUserGone);
      }
      EXPECT_EQ(ReadBytes(UserFile()), before);
      EXPECT_FALSE(s.recordModified);
      continue;
    }
    EXPECT_EQ(WriteRecord(s), WriteBack::kFollowed);
    const std::vector<UserRecord> after = fixture::ReadUserFile(UserFile(), c.L);
    for (size_t i = 0; i < after.size(); ++i) {
      UserRecord expected = users[i];
      if (int(i) == c.found) expected.SetCity("Edited");
      EXPECT_EQ(after[i].bytes, expected.bytes) << "record " << i;
    }
    EXPECT_EQ(s.recordLength, c.L);
    EXPECT_EQ(s.highestRecord, int32_t(users.size()) - 1);
    EXPECT_EQ(s.sortPrimary, c.newFile ? 0 : 1) << "a sorted view ends with its file";
    EXPECT_EQ(PhysicalIndex(s, s.currentRecord), c.found);
    EXPECT_EQ(s.rec.bytes, after[size_t(c.found)].bytes);
  }
}

// The quick check (the same file, the same user at the place) writes
// without looking further: a second copy of the user elsewhere in the file
// does not stop it.
TEST_F(UserStoreTest, TheSameUserAtTheSamePlaceIsWrittenThereAtOnce) {
  Write(4);
  Count();
  s.currentRecord = 1;
  ReadRecord(s, 1);
  std::ofstream(UserFile(), std::ios::binary | std::ios::app)
      << ReadBytes(UserFile()).substr(460, 460);
  s.rec.SetCity("Edited");
  EXPECT_EQ(WriteRecord(s), WriteBack::kInPlace);
  const std::vector<UserRecord> after = fixture::ReadUserFile(UserFile());
  EXPECT_EQ(TextForDisplay(after[1].City()).substr(0, 6), "Edited");
  EXPECT_NE(TextForDisplay(after[4].City()).substr(0, 6), "Edited");
}

TEST_F(UserStoreTest, WriteNeverRecreatesAMissingUserFile) {
  Write(2);
  Count();
  ReadRecord(s, 1);
  s.currentRecord = 1;
  std::filesystem::remove(UserFile());
  EXPECT_THROW(WriteRecord(s), Failure);
  // Opening the file in a mode that creates it would leave a new file here with a single record in
  // it.
  EXPECT_FALSE(dir.Has("USER.BBS"));
}

}  // namespace
}  // namespace tav
