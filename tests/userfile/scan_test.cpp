// The block-reading scan must find exactly what ReadRecord and
// LoadDescription find record by record: compared record for record over
// files with every kind of description entry, at two record lengths,
// through a sorted view, in restore mode and across block boundaries.
#include "userfile/scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using fixture::MakeUser;

// One raw entry: slot, length word, and `body` (which need not match it).
std::string Entry(uint16_t n, std::string_view body) {
  std::string e;
  e += char(7);
  e += char(0);
  e += char(n & 0xFF);
  e += char(n >> 8);
  e += body;
  return e;
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.base = dir / "USER";
    s.userPath = s.base + ".BBS";
  }

  // Users 0..n-1 at stride L; their ExtOffset points at entries of every
  // kind, the last ones past the end or into a truncated entry.
  void Build(int n, int L) {
    std::string ext = "C!";
    std::vector<int32_t> offsets;
    auto add = [&](const std::string& bytes) {
      offsets.push_back(int32_t(ext.size()));
      ext += bytes;
    };
    add(Entry(6, std::string("Hello") + '\0'));
    add(Entry(166, std::string(165, 'x') + '\0'));  // the longest text
    add(Entry(167, std::string(166, 'y') + '\0'));  // one too long: empty
    add(Entry(1, std::string(1, '\0')));            // no text: empty
    add(Entry(12, std::string("mid\0dle", 7) + "abc" + '\0'));  // a NUL inside
    std::vector<UserRecord> users;
    for (int i = 0; i < n; ++i) {
      UserRecord u = MakeUser("User " + std::to_string(i), L);
      u.SetCallTot(uint16_t(i));
      switch (i % 9) {
        case 0: u.SetExtOffset(0); break;
        case 1: u.SetExtOffset(-5); break;
        case 7: u.SetExtOffset(int32_t(ext.size()) + 40); break;  // past the end
        case 8: u.SetExtOffset(-1); break;  // replaced below by the truncated entry
        default: u.SetExtOffset(offsets[size_t(i % 9 - 2)]); break;
      }
      users.push_back(u);
    }
    // The file ends inside an entry: its header promises more than is there.
    const int32_t truncated = int32_t(ext.size());
    ext += Entry(50, "only a little");
    for (int i = 0; i < n; ++i)
      if (i % 9 == 8) users[size_t(i)].SetExtOffset(truncated);
    // And one whose header itself is cut short.
    users.back().SetExtOffset(int32_t(ext.size() + 1));
    ext += "\x07\x00";
    fixture::WriteUserFile(dir / "USER.BBS", users, L);
    fixture::WriteBytes(dir / "USER.EXT", ext);
    s.recordLength = L;
    s.highestRecord = n - 1;
  }

  // Every record in view order, compared with ReadRecord + LoadDescription.
  void ExpectSameAsRecordByRecord(ScanOptions opt, const std::vector<int32_t>& order) {
    opt.descriptions = true;
    RecordScan scan(s, opt);
    for (int32_t n : order) {
      const UserRecord& got = scan.Read(n);
      const std::string desc = scan.Description(got);
      ReadRecord(s, n);
      const std::string want = LoadDescription(s);
      ASSERT_EQ(got.bytes, s.rec.bytes) << "record " << n;
      ASSERT_EQ(desc, want) << "description of record " << n;
    }
  }

  std::vector<int32_t> Ascending() const {
    std::vector<int32_t> v;
    for (int32_t n = 0; n <= s.highestRecord; ++n) v.push_back(n);
    return v;
  }

  fixture::TempDir dir;
  UserStore s;
};

TEST_F(ScanTest, FindsWhatRecordByRecordReadingFinds) {
  struct Case {
    int recordLength;
    int32_t blockRecords;
    int64_t window, cache;
  };
  const Case cases[] = {
      {460, 2048, int64_t(64) << 20, 4 << 20},  // one block, description in one window
      {460, 4, int64_t(64) << 20, 4 << 20},     // many blocks, the last one short
      {460, 0, kScanBufferBytes, 4 << 20},      // as a search reads
      {500, 3, 0, 4 << 20},                     // longer records, description through the cache
      {500, 1, 0, 0},                           // description read per entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "L " << c.recordLength << " block " << c.blockRecords
                                    << " window " << c.window << " cache " << c.cache);
    Build(23, c.recordLength);
    ReadRecord(s, 2);  // the fixture holds real texts, not only empty ones
    ASSERT_EQ(LoadDescription(s), "Hello");
    const ScanOptions opt{c.blockRecords, true, c.window, c.cache};
    ExpectSameAsRecordByRecord(opt, Ascending());
    // Backwards and jumping about, as the list view moves.
    ExpectSameAsRecordByRecord(opt, {22, 21, 0, 11, 10, 12, 3, 22});
  }
}

TEST_F(ScanTest, FollowsTheSortedViewAndRestoreModesFile) {
  Build(12, 460);
  s.sortPrimary = 1;
  s.sortOrder = {11, 3, 0, 7, 7, 2, 9, 1, 4, 10, 6, 5};
  ExpectSameAsRecordByRecord({}, Ascending());
  EXPECT_EQ(RecordScan(s).Read(0).CallTot(), 11);

  // A sort that is no longer in force maps nothing.
  s.sortPrimary = 0;
  EXPECT_EQ(RecordScan(s).Read(0).CallTot(), 0);

  // Restore mode reads the purged-users file.
  std::vector<UserRecord> purged = {MakeUser("Gone A"), MakeUser("Gone B")};
  fixture::WriteUserFile(dir / "USER.PRG", purged);
  s.userPath = s.base + ".PRG";
  s.restoreMode = true;
  s.highestRecord = 1;
  RecordScan scan(s);
  EXPECT_EQ(TextForDisplay(scan.Read(1).Name()).substr(0, 6), "Gone B");
}

TEST_F(ScanTest, FailsWhereReadRecordFails) {
  Build(5, 500);
  // A trailing record of only its 460-byte image is still readable.
  {
    std::string bytes = fixture::ReadBytes(dir / "USER.BBS");
    bytes.resize(bytes.size() - 40);
    fixture::WriteBytes(dir / "USER.BBS", bytes);
  }
  EXPECT_NO_THROW(RecordScan(s).Read(4));
  EXPECT_NO_THROW(ReadRecord(s, 4));

  auto codeOf = [](auto&& f) {
    try {
      f();
    } catch (const Failure& e) {
      return e.code();
    }
    return 0;
  };
  s.sortPrimary = 1;
  s.sortOrder = {0, 9, -2};  // past the end, and a bad position
  for (int32_t n : {1, 2}) {
    const int want = codeOf([&] { ReadRecord(s, n); });
    EXPECT_NE(want, 0);
    EXPECT_EQ(codeOf([&] { RecordScan(s).Read(n); }), want) << n;
  }
  s.userPath = s.base + ".XXX";
  EXPECT_EQ(codeOf([&] { RecordScan scan(s); }), int(Fail::kOpen));
}

int OpenFiles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A description file several windows and cache blocks long, held in fewer
// blocks than it has: entries that straddle a window's or a block's end,
// blocks read again after a jump, and the short last block all give what
// LoadDescription gives.
TEST_F(ScanTest, DescriptionsAcrossBlocksOfABoundedCache) {
  std::string ext = "C!";
  std::vector<UserRecord> users;
  for (int i = 0; i < 900; ++i) {
    UserRecord u = MakeUser("User " + std::to_string(i));
    const std::string text =
        "Text " + std::to_string(i) + " " + std::string(size_t(100 + i % 60), 'a' + char(i % 26));
    u.SetExtOffset(int32_t(ext.size()));
    ext += Entry(uint16_t(text.size() + 1), text + '\0');
    users.push_back(u);
  }
  users.back().SetExtOffset(int32_t(ext.size()) - 20);  // into the last entry's text
  ASSERT_GT(ext.size(), size_t(3) * (32 << 10));
  fixture::WriteUserFile(dir / "USER.BBS", users);
  fixture::WriteBytes(dir / "USER.EXT", ext);
  s.recordLength = UserRecord::kSize;
  s.highestRecord = int32_t(users.size()) - 1;
  const std::vector<int32_t> jumps = {899, 0, 450, 1, 898, 200, 201, 7, 640, 899};
  struct Case {
    int64_t window, cache;
  };
  const Case cases[] = {
      {32 << 10, 4 << 20},
      {64 << 10, 4 << 20},
      {1 << 20, 4 << 20},
      {0, 4 << 20},  // every entry through the cache: many cut by a block's end
      {0, 8 << 10},  // a cache of two blocks, read again and again
      {200, 8 << 10},
      {0, 0},  // entry by entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << " cache " << c.cache);
    ExpectSameAsRecordByRecord({2048, true, c.window, c.cache}, Ascending());
    ExpectSameAsRecordByRecord({2048, true, c.window, c.cache}, jumps);
  }
}

// DescriptionFails may rule a record out only when its entry's text lay
// whole in the last window, and the test turned that window down. The test
// here turns down two windows of three and keeps the bytes it saw; over
// windows of every size from the smallest up (so that a window's end cuts
// entries at every place), each record ruled out must have its head and
// text among those bytes, and the texts read meanwhile are LoadDescription's.
TEST_F(ScanTest, DescriptionFailsOnlyForTextsWholeInAWindowTurnedDown) {
  std::string ext = "C!";
  std::vector<UserRecord> users;
  for (int i = 0; i < 120; ++i) {
    UserRecord u = MakeUser("User " + std::to_string(i));
    if (i % 4 != 3) {
      // Long texts (160 to 165, the longest there is), each of its own.
      const std::string mark = "#" + std::to_string(i) + "#";
      const std::string text = std::string(160 + size_t(i % 6) - mark.size(), 'a') + mark;
      u.SetExtOffset(int32_t(ext.size()));
      ext += Entry(uint16_t(text.size() + 1), text + '\0');
    }
    users.push_back(u);
  }
  fixture::WriteUserFile(dir / "USER.BBS", users);
  fixture::WriteBytes(dir / "USER.EXT", ext);
  s.recordLength = UserRecord::kSize;
  s.highestRecord = int32_t(users.size()) - 1;
  std::vector<std::string> want;
  for (int32_t n = 0; n <= s.highestRecord; ++n) {
    ReadRecord(s, n);
    want.push_back(LoadDescription(s));
  }
  struct Windows {
    static bool Test(const void* self, std::string_view bytes) {
      auto& w = *const_cast<Windows*>(static_cast<const Windows*>(self));
      w.last.assign(bytes);
      w.turnedDown = ++w.seen % 3 != 0;
      return !w.turnedDown;
    }
    std::string last;
    bool turnedDown = false;
    int seen = 0;
  };
  int ruledOutUnread = 0;  // texts ruled out without being read
  for (int64_t window = 170; window <= 700; ++window) {
    SCOPED_TRACE(testing::Message() << "window " << window);
    Windows seen;
    RecordScan scan(s, {0, true, window});
    scan.TestEachWindow(&Windows::Test, &seen);
    for (int32_t n = 0; n <= s.highestRecord; ++n) {
      const int64_t extOffset = scan.Read(n).ExtOffset();
      const std::string& text = want[size_t(n)];
      if (scan.DescriptionFails(extOffset)) {
        if (text.empty()) continue;
        ASSERT_TRUE(seen.turnedDown) << "record " << n;
        const std::string headAndText = ext.substr(size_t(extOffset), 4 + text.size());
        ASSERT_NE(seen.last.find(headAndText), std::string::npos) << "record " << n;
        ++ruledOutUnread;
        continue;
      }
      ASSERT_EQ(std::string(scan.DescriptionViewAt(extOffset)), text) << "record " << n;
    }
  }
  EXPECT_GT(ruledOutUnread, 5000) << "the windows rule many texts out";
}

TEST_F(ScanTest, HoldsTheFilesOnlyWhileItLives) {
  Build(3, 460);
  const int before = OpenFiles();
  {
    RecordScan scan(s, {2048, true, 0});  // the description file stays open too
    scan.Read(0);
    EXPECT_EQ(OpenFiles(), before + 2);
    scan.Close();
    EXPECT_EQ(OpenFiles(), before);
    EXPECT_THROW(scan.Read(0), Failure);
  }
  {
    RecordScan scan(s, {2048, true});  // read in blocks from the file held open
    EXPECT_EQ(OpenFiles(), before + 2);
  }
  EXPECT_EQ(OpenFiles(), before);
}

}  // namespace
}  // namespace tav
