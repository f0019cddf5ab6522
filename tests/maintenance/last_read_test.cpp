/*
 * Checks ClearLastReadPointers, which walks the areas listed in MSGAREA.DAT and zeroes the entries
 * of the given slots in each area's last-read file. Type 1 areas keep 2-byte entries in
 * LASTREAD.BBS inside the area's directory, type 2 areas 4-byte entries in a .SQL file named after
 * the path. Each test builds its files in a TempDir, makes the call and compares whole files with
 * LastReadBytes. Well-formed area lists come from fixture::WriteMessageAreas, damaged ones from
 * RawArea and RawEntry.
 */
#include "maintenance/last_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/fault_injection.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"

namespace tav::maint {
namespace {

namespace stdfs = std::filesystem;
using fixture::TempDir;

class RecordingProgress : public Progress {
 public:
  void PhaseBegins(Phase p) override { phases.push_back(p); }
  void LastReadFileReached(uint32_t nth) override { reached.push_back(nth); }
  std::vector<Phase> phases;
  std::vector<uint32_t> reached;
};

// An ofstream creates no directories, so the parents are made first. The stream is a temporary
// that closes at the end of the statement, so the bytes are in the file on return.
void Put(const std::string& path, const std::string& bytes) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes a last-read file holds as fixture::WriteLastRead writes it, with
// the listed slots' entries zeroed.
std::string LastReadBytes(int entries, int entrySize, std::vector<int> cleared = {}) {
  std::vector<bool> zero(size_t(entries), false);
  // A slot at or past the end has no entry in the file, so it is passed over instead of indexing
  // outside the vector.
  for (int c : cleared)
    if (c < entries) zero[size_t(c)] = true;
  std::string b;
  for (int s = 0; s < entries; ++s) {
    // Untouched entries hold slot + 1000, low byte first, so none is zero by chance: slot 3 is
    // 1003, stored as EB 03.
    const uint32_t v = zero[size_t(s)] ? 0 : uint32_t(s + 1000);
    for (int i = 0; i < entrySize; ++i) b += char((v >> (8 * i)) & 0xFF);
  }
  return b;
}

void PutLastRead(const std::string& path, int entries, int entrySize) {
  Put(path, LastReadBytes(entries, entrySize));
}

// Overwrites two bytes in place, so b must already reach at + 2.
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}

// One area entry, built byte by byte so that every field can be wrong.
struct RawArea {
  // The defaults give an entry of 48 + 8 * 1 = 56 bytes before the heap.
  uint16_t fixed = 48, items = 1;
  std::string heap;
  // Counted from the start of the heap, not of the entry.
  uint16_t pathOffset = 0;
  uint8_t type = 1;
  std::optional<uint16_t> heapLength;   // as stored; the heap's size when unset
  std::optional<uint16_t> itemsStored;  // as stored; `items` when unset
};
// The bytes are laid out by the real sizes, while the stored count and heap length may say
// something else. That is how an entry comes to claim more than the file holds.
std::string RawEntry(const RawArea& a) {
  std::string b(size_t(a.fixed) + 8 * size_t(a.items), '\0');
  // The three length words need 6 bytes even when fixed and items are both 0.
  if (b.size() < 6) b.resize(6);
  Put16(b, 0, a.fixed);
  Put16(b, 2, a.itemsStored ? *a.itemsStored : a.items);
  Put16(b, 4, a.heapLength ? *a.heapLength : uint16_t(a.heap.size()));
  if (b.size() >= 14) Put16(b, 12, a.pathOffset);
  // The type is byte 44, so an entry of fewer than 45 bytes before its heap gets none.
  if (b.size() >= 45) b[44] = char(a.type);
  return b + a.heap;
}
// The explicit length 5 keeps the NUL after "name" in the string, which puts the path at heap
// offset 5.
RawArea GoodArea(const std::string& path, uint8_t type = 1) {
  RawArea a;
  a.heap = std::string("name\0", 5) + path + std::string(1, '\0');
  a.pathOffset = 5;
  a.type = type;
  return a;
}

TEST(ClearLastReadPointers, ZeroesPurgedSlotsWhollyInsideEveryAreasFile) {
  TempDir dir;
  const std::string d = dir.path();
  PutLastRead(d + "/AREA1/LASTREAD.BBS", 20, 2);
  PutLastRead(d + "/AREA2/BASE.SQL", 20, 4);
  PutLastRead(d + "/SHORT/LASTREAD.BBS", 10, 2);             // slot 12 lies past its end
  // Slot 3 takes bytes 12 to 15 of a 4-byte file. Cut at 14, the file holds only half of it, and a
  // half entry must not be written.
  Put(d + "/TORN.SQL", LastReadBytes(20, 4).substr(0, 14));  // ends inside slot 3's entry
  PutLastRead(d + "/area5/lastread.bbs", 20, 2);
  stdfs::create_directories(d + "/NOFILE");
  stdfs::create_directories(d + "/ADIR.SQL");  // a directory in the file's place
  // Some paths differ from the disk in letter case, in the separator or by a trailing one. The
  // files must be found all the same.
  fixture::WriteMessageAreas(d + "/MSGAREA.DAT",
                             {
                                 {d + "/area1", 1, 0},
                                 {d + "\\AREA2\\base", 2, 0},
                                 {d + "/SHORT", 1, 0},
                                 {d + "/TORN", 2, 0},
                                 {d + "/area5\\", 1, 0},  // a path ending in a separator
                                 {d + "/NOFILE", 1, 0},
                                 {d + "/ADIR", 2, 0},
                             });
  RecordingProgress progress;
  // The result counts the files that changed: AREA1, AREA2, SHORT and area5. TORN has no whole
  // entry to clear.
  EXPECT_EQ(ClearLastReadPointers(d + "/MSGAREA.DAT", {3, 12}, progress), 4u);

  EXPECT_EQ(dir.Read("AREA1/LASTREAD.BBS"), LastReadBytes(20, 2, {3, 12}));
  EXPECT_EQ(dir.Read("AREA2/BASE.SQL"), LastReadBytes(20, 4, {3, 12}));
  EXPECT_EQ(dir.Read("SHORT/LASTREAD.BBS"), LastReadBytes(10, 2, {3}));
  EXPECT_EQ(dir.Read("TORN.SQL"), LastReadBytes(20, 4).substr(0, 14));
  EXPECT_EQ(dir.Read("area5/lastread.bbs"), LastReadBytes(20, 2, {3, 12}));
  EXPECT_TRUE(stdfs::is_empty(d + "/NOFILE"));  // never created
  EXPECT_EQ(progress.phases, std::vector<Phase>{Phase::kLastRead});
  // Five files are reached, as TORN is opened though nothing in it changes. NOFILE and the
  // directory ADIR.SQL do not count.
  EXPECT_EQ(progress.reached, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST(ClearLastReadPointers, AMissingOrShortAreaFileCleansNothing) {
  TempDir dir;
  // The missing file has to come first, because the second round creates it in the same directory.
  for (const std::optional<std::string>& content :
       {std::optional<std::string>(), std::optional<std::string>("ab")}) {
    if (content) Put(dir / "MSGAREA.DAT", *content);
    RecordingProgress progress;
    EXPECT_EQ(ClearLastReadPointers(dir / "MSGAREA.DAT", {1}, progress), 0u);
    EXPECT_EQ(progress.phases, std::vector<Phase>{Phase::kLastRead});  // the box shows all the same
    EXPECT_EQ(dir.Has("MSGAREA.DAT"), bool(content));
  }
}

TEST(ClearLastReadPointers, AMalformedAreaIsSkippedAndTheWalkGoesOnWhereItCan) {
  struct Case {
    const char* name;
    // Takes the path of the BAD area, whose last-read file is in order. Only the damage to the
    // entry can keep that file from being cleared.
    std::function<RawArea(const std::string& badPath)> bad;
    bool reachesPastTheEnd;  // such an entry can only be the file's last
  };
  const Case cases[] = {
      {"fixed part and items shorter than 45 bytes",
       [](const std::string& p) {
         // The byte a careless walk would take as the type lies in the heap.
         RawArea a;
         // With 40 bytes before the heap, offset 44 of the entry falls on heap byte 4, which holds
         // 1, a valid type.
         a.fixed = 40;
         a.items = 0;
         a.heap = std::string("\0\0\0\0\x01", 5) + p + std::string(1, '\0');
         a.pathOffset = 5;
         return a;
       },
       false},
      {"path offset at the heap's end",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         // One past the last heap byte, the first offset that is out of range.
         a.pathOffset = uint16_t(a.heap.size());
         return a;
       },
       false},
      {"path without NUL",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         a.heap.pop_back();
         return a;
       },
       false},
      {"empty path",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         a.pathOffset = 4;  // the NUL after "name"
         return a;
       },
       false},
      {"type 0",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         a.type = 0;
         return a;
       },
       false},
      {"type 3",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         a.type = 3;
         return a;
       },
       false},
      {"type 255",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         a.type = 255;
         return a;
       },
       false},
      {"items near 65,535 running past the end",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         // The claimed size is 48 + 8 * 65,535 = 524,328 bytes. A sum kept in 16 bits would wrap
         // to 40 and look harmless.
         a.itemsStored = 65535;
         return a;
       },
       true},
      {"heap past the end",
       [](const std::string& p) {
         RawArea a = GoodArea(p);
         a.heapLength = 60000;
         return a;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    for (const char* area : {"FIRST", "BAD", "LATER"})
      PutLastRead(d + "/" + area + "/LASTREAD.BBS", 20, 2);
    // The first area entry starts at offset 4, after a header that the walk steps over.
    std::string file(4, '\0');
    file += RawEntry(GoodArea(d + "/FIRST"));
    const std::string bad = RawEntry(c.bad(d + "/BAD"));
    if (c.reachesPastTheEnd) {
      file += RawEntry(GoodArea(d + "/LATER")) + bad;
    } else {
      file += bad + RawEntry(GoodArea(d + "/LATER"));
    }
    Put(d + "/MSGAREA.DAT", file);
    SilentProgress progress;
    ClearLastReadPointers(d + "/MSGAREA.DAT", {2}, progress);
    EXPECT_EQ(dir.Read("FIRST/LASTREAD.BBS"), LastReadBytes(20, 2, {2}));
    EXPECT_EQ(dir.Read("BAD/LASTREAD.BBS"), LastReadBytes(20, 2));
    EXPECT_EQ(dir.Read("LATER/LASTREAD.BBS"), LastReadBytes(20, 2, {2}));
  }
}

// An entry of length 0 would leave the walk at the same offset for ever, so it has to stop there.
// The area behind it is well-formed and would be cleared if the walk went on.
TEST(ClearLastReadPointers, AZeroLengthEntryEndsTheWalk) {
  TempDir dir;
  const std::string d = dir.path();
  PutLastRead(d + "/AFTER/LASTREAD.BBS", 20, 2);
  RawArea zero;
  zero.fixed = 0;
  zero.items = 0;
  Put(d + "/MSGAREA.DAT", std::string(4, '\0') + RawEntry(zero) + RawEntry(GoodArea(d + "/AFTER")));
  SilentProgress progress;
  EXPECT_EQ(ClearLastReadPointers(d + "/MSGAREA.DAT", {2}, progress), 0u);
  EXPECT_EQ(dir.Read("AFTER/LASTREAD.BBS"), LastReadBytes(20, 2));
}

// The slot list comes in purge order, with repeats; the entries may already
// be zero; the last ones may touch the file's end. Both ways of writing give
// the same bytes, and the positioned writes go one per run of adjacent
// entries that are not zero yet.
TEST(ClearLastReadPointers, ClearsEachListedEntryOnceWhateverTheListsOrder) {
  struct Case {
    const char* name;
    std::vector<uint16_t> slots;
    int entries, entrySize;
    std::vector<int> zeroBefore;  // entries already zero in the file
    std::vector<int> cleared;     // the entries zero afterwards
    uint64_t writes;              // positioned writes
  };
  std::vector<uint16_t> all;
  // Counts down, so the list arrives in reverse order. Slot 0 is left out, as it is never cleared.
  for (int s = 65535; s >= 1; --s) all.push_back(uint16_t(s));
  std::vector<int> allCleared(all.begin(), all.end());
  // In the first case the list comes down to 5, 6, 7 and 9, since 0 is passed over. Slots 5 to 7
  // form one run and 9 another, hence two writes. In the fourth case 5 and 8 are zero already,
  // which leaves 4 and 6 as two runs of one entry. The last case clears 65,535 * 4 = 262,140
  // bytes, which takes 64 pieces of 4,096.
  const Case cases[] = {
      {"adjacent, unsorted, repeated", {7, 5, 6, 5, 0, 9, 7}, 20, 2, {}, {5, 6, 7, 9}, 2},
      {"the last entries of the file", {19, 18, 3}, 20, 4, {}, {3, 18, 19}, 2},
      {"one past the last entry", {20, 19}, 20, 2, {}, {19}, 1},
      {"already zero entries are not written", {4, 5, 6, 8}, 20, 2, {0, 5, 8}, {0, 4, 5, 6, 8}, 2},
      {"nothing to write", {3, 30}, 10, 2, {3}, {3}, 0},
      // A span of 256 KB, read in several blocks, written as one run in
      // pieces of the 4 KB zero buffer.
      {"every slot", all, 65536, 4, {}, allCleared, 64},
  };
  for (const LastReadWrites how : {LastReadWrites::kMapped, LastReadWrites::kPositioned}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (how == LastReadWrites::kMapped ? " (mapped)" : " (positioned)"));
      TempDir dir;
      const std::string d = dir.path();
      const bool sql = c.entrySize == 4;
      const std::string file = sql ? "/BASE.SQL" : "/AREA/LASTREAD.BBS";
      Put(d + file, LastReadBytes(c.entries, c.entrySize, c.zeroBefore));
      fixture::WriteMessageAreas(d + "/MSGAREA.DAT",
                                 {{d + (sql ? "/BASE" : "/AREA"), sql ? 2 : 1, 0}});
      SilentProgress progress;
#ifdef TAV_FAULT_INJECTION
      fault::Arm(1u << 30, fault::Action::kKill);  // counts the writes, kills at none
#endif
      EXPECT_EQ(ClearLastReadPointers(d + "/MSGAREA.DAT", c.slots, progress, how),
                c.writes > 0 ? 1u : 0u);
#ifdef TAV_FAULT_INJECTION
      const uint64_t written = fault::Count();
      fault::Disarm();
      // The count of writes is fixed for positioned writes only; the mapped way must just leave
      // the same bytes.
      if (how == LastReadWrites::kPositioned) {
        EXPECT_EQ(written, c.writes);
      }
#endif
      EXPECT_EQ(dir.Read(file.substr(1)), LastReadBytes(c.entries, c.entrySize, c.cleared));
    }
  }
}

}  // namespace
}  // namespace tav::maint
