// The sort order engine: key texts, the key comparison, the quicksort's
// order of equal keys, secondary runs, directions, the key bound, and a
// build that reads the file as it is now.
#include "maintenance/sort_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "maintenance/progress.h"
#include "maintenance/purge.h"
#include "platform/errors.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav::maint {
namespace {

using fixture::MakeUser;

// Packs a date into the low 16 bits, with years since 1980 from bit 9, the month from bit 5 and
// the day in the low five bits. 1996-12-31 gives 16 << 9 | 12 << 5 | 31 = 8607. Nothing is
// checked, so the cases can form day 0, month 0 or month 13, and 13 still fits the four month
// bits.
uint32_t Stamp(int year, int month, int day) {
  const uint32_t date = uint32_t((year - 1980) << 9 | month << 5 | day);
  return date | uint32_t(0x6A3C) << 16;  // some time of day, which never counts
}

// One key case: set changes a fresh record, and want is the exact key text that record must give
// for the key.
struct KeyCase {
  const char* what;
  int key;
  std::function<void(UserRecord&)> set;
  std::string want;
};

// The texts must sort correctly as plain strings, which is why numbers carry leading zeros to a
// fixed width: 42 becomes "00042", so that it comes before "00500".
TEST(SortKeyText, EveryKeyCutsPadsAndFormsDatesAsStated) {
  // The inner lambda holds its own copy of raw, because the parameter is gone by the time the case
  // runs. The name goes in through SetRaw with the field's 36 bytes, and the callers give an
  // explicit length where the text contains a NUL.
  auto name = [](std::string raw) {
    return [raw](UserRecord& r) { r.SetRaw(UserRecord::kNameOff, 36, raw); };
  };
  // Ten letters, a blank, sixteen letters, a blank and eight letters fill the field to its last
  // byte, so the key code finds no terminator or padding to stop at.
  const std::string full36 = "Abcdefghij Klmnopqrstuvwxyz Zyxwvuts";
  ASSERT_EQ(full36.size(), 36u);
  // A first name ends at the first blank, so a leading blank gives an empty key; a last name
  // follows the last blank once trailing ones are dropped. A file area is cut to 12, then trimmed,
  // then zero-filled on the left: "ABCDEFGHIJ  XYZ" leaves ten letters and becomes "00ABCDEFGHIJ".
  // Dates are year, month, day with two-digit years, so 2001 sorts before 1996. Day 0 blanks the
  // whole date to zeros, but month 0 or 13 is kept as it stands. Kilobytes beyond eight digits,
  // and negative ones, become 99999999.
  const std::vector<KeyCase> cases = {
      {"no sort", kNoSort, [](UserRecord&) {}, ""},
      {"first name", kFirstName, name("John Smith"), "John"},
      {"first name, leading blanks", kFirstName, name("  John Smith"), ""},
      {"first name, several blanks", kFirstName, name("Mary  Ann   Jones  "), "Mary"},
      {"first name, one word", kFirstName, name("Cher"), "Cher"},
      {"first name, all blanks", kFirstName, name(std::string(36, ' ')), ""},
      {"first name, 36 characters", kFirstName, name(full36), "Abcdefghij"},
      {"first name, cut at NUL", kFirstName, name(std::string("Ann\0Lee Smith", 13)), "Ann"},
      {"last name", kLastName, name("John Smith"), "Smith"},
      {"last name, leading blanks", kLastName, name("  Smith"), "Smith"},
      {"last name, several blanks", kLastName, name("Mary  Ann   Jones  "), "Jones"},
      {"last name, 36 characters", kLastName, name(full36), "Zyxwvuts"},
      {"last name, cut at NUL", kLastName, name(std::string("Ann Lee\0 Smith", 14)), "Lee"},
      {"last name, all blanks", kLastName, name(std::string(36, ' ')), ""},
      {"access level", kAccessLevel, [](UserRecord& r) { r.SetPriv(42); }, "00042"},
      {"access level 0", kAccessLevel, [](UserRecord& r) { r.SetPriv(0); }, "00000"},
      {"access level 65535", kAccessLevel, [](UserRecord& r) { r.SetPriv(65535); }, "65535"},
      {"city", kCity, [](UserRecord& r) { r.SetCity("Paris   "); }, "Paris"},
      {"city cut at NUL", kCity,
       [](UserRecord& r) { r.SetRaw(UserRecord::kCityOff, 36, std::string("Rome\0Oslo", 9)); },
       "Rome"},
      {"city, leading blanks kept", kCity, [](UserRecord& r) { r.SetCity("  Rome"); }, "  Rome"},
      {"phone", kPhone, [](UserRecord& r) { r.SetPhone("555-1234       "); }, "555-1234"},
      {"data phone", kDataPhone, [](UserRecord& r) { r.SetDataPhone("555-9999"); }, "555-9999"},
      {"alias", kAlias, [](UserRecord& r) { r.SetAlias("Zorro"); }, "Zorro"},
      {"file area padded", kFileArea, [](UserRecord& r) { r.SetFilArea("FILES"); }, "0000000FILES"},
      {"file area cut to 12", kFileArea, [](UserRecord& r) { r.SetFilArea("VERYLONGAREANAME"); },
       "VERYLONGAREA"},
      {"file area, blanks at the cut", kFileArea,
       [](UserRecord& r) { r.SetFilArea("ABCDEFGHIJ  XYZ"); }, "00ABCDEFGHIJ"},
      {"file area with inner blanks", kFileArea, [](UserRecord& r) { r.SetFilArea("AB  CD"); },
       "000000AB  CD"},
      {"file area, blank-padded field", kFileArea,
       [](UserRecord& r) { r.SetFilArea("MAIN" + std::string(60, ' ')); }, "00000000MAIN"},
      {"message area empty", kMsgArea, [](UserRecord& r) { r.SetMsgArea(""); }, "000000000000"},
      {"message area", kMsgArea, [](UserRecord& r) { r.SetMsgArea("Local"); }, "0000000Local"},
      {"birth date", kBirthDate,
       [](UserRecord& r) { r.SetDobYear(1965), r.SetDobMonth(7), r.SetDobDay(4); }, "650704"},
      {"birth date 2001", kBirthDate,
       [](UserRecord& r) { r.SetDobYear(2001), r.SetDobMonth(12), r.SetDobDay(31); }, "011231"},
      {"birth date unknown", kBirthDate,
       [](UserRecord& r) { r.SetDobYear(1965), r.SetDobMonth(7), r.SetDobDay(0); }, "000000"},
      {"last call", kLastCall, [](UserRecord& r) { r.SetLCall(Stamp(1996, 12, 31)); }, "961231"},
      {"last call 2001", kLastCall, [](UserRecord& r) { r.SetLCall(Stamp(2001, 1, 1)); }, "010101"},
      {"last call never", kLastCall, [](UserRecord& r) { r.SetLCall(0); }, "000000"},
      {"last call day 0", kLastCall, [](UserRecord& r) { r.SetLCall(Stamp(1999, 5, 0)); },
       "000000"},
      {"last call month 13", kLastCall, [](UserRecord& r) { r.SetLCall(Stamp(1999, 13, 5)); },
       "991305"},
      {"last call month 0", kLastCall, [](UserRecord& r) { r.SetLCall(Stamp(1999, 0, 5)); },
       "990005"},
      {"calls", kCalls, [](UserRecord& r) { r.SetCallTot(7); }, "00007"},
      {"calls 65535", kCalls, [](UserRecord& r) { r.SetCallTot(65535); }, "65535"},
      {"download", kDownloadKb, [](UserRecord& r) { r.SetDnKb(1234); }, "00001234"},
      {"download at the width", kDownloadKb, [](UserRecord& r) { r.SetDnKb(99'999'999); },
       "99999999"},
      {"download beyond the width", kDownloadKb, [](UserRecord& r) { r.SetDnKb(100'000'000); },
       "99999999"},
      {"download negative", kDownloadKb, [](UserRecord& r) { r.SetDnKb(-1); }, "99999999"},
      {"upload", kUploadKb, [](UserRecord& r) { r.SetUpKb(0); }, "00000000"},
      {"upload beyond the width", kUploadKb, [](UserRecord& r) { r.SetUpKb(2'000'000'000); },
       "99999999"},
      {"unknown key", 15, [](UserRecord&) {}, ""},
  };
  for (const KeyCase& c : cases) {
    // Each case starts from a new record, so no field set by an earlier case can leak into its
    // key. The record has a name, so the empty text for no sort and for key 15 does not come from
    // an empty record.
    UserRecord r = MakeUser("Someone Else");
    c.set(r);
    EXPECT_EQ(SortKeyText(c.key, r), c.want) << c.what;
  }
}

TEST(CompareSortKeys, FoldsAToZThenComparesBytesAndPutsPrefixesFirst) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // "[" (0x5B) must come after "a", which holds when letters fold to upper case (0x41) and would
  // fail if they folded to lower case (0x61). "\x82" after "z" needs bytes compared as unsigned.
  // "\x84" and "\x8E" are the small and capital form of one accented letter in CP437 and must
  // still differ, since folding stops at A to Z.
  const std::vector<Case> cases = {
      {"abc", "ABC", 0}, {"ab", "abc", -1},    {"abd", "ABC", 1}, {"a", "B", -1},
      {"Z", "a", 1},     {"[", "a", 1},        {"", "a", -1},     {"", "", 0},
      {"\x82", "z", 1},  {"\x84", "\x8E", -1}, {"0", "A", -1},    {"SMITH", "smith ", -1},
  };
  for (const Case& c : cases) {
    const int got = CompareSortKeys(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because the size of a nonzero result is not part of what
    // is tested.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; a comparison that fails this would give a sort no
    // consistent order to work with.
    const int back = CompareSortKeys(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

// Equal keys end up where the exact partition steps put them: these orders
// were worked out by hand from the steps.
TEST(QuickSortKeys, EqualKeysLandWhereThePartitionStepsPutThem) {
  struct Case {
    std::vector<std::string> keys;  // of records 1..n
    bool descending;
    std::vector<uint32_t> want;
  };
  // A stable sort would leave equal keys as 1, 2, 3 and fail here, so the algorithm cannot be
  // swapped for a library sort. Four equal keys show the pattern: exchanging from both ends inward
  // turns 1 2 3 4 into 4 3 2 1, and doing the same in each half gives 3 4 1 2.
  const std::vector<Case> cases = {
      {{"X", "X", "X"}, false, {0, 3, 2, 1}},
      {{"X", "X", "X", "X"}, false, {0, 3, 4, 1, 2}},
      {{"B", "A", "B", "A"}, false, {0, 4, 2, 1, 3}},
      {{"A", "B", "A", "A", "A"}, false, {0, 4, 5, 3, 1, 2}},
      {{"A", "B", "A"}, true, {0, 2, 3, 1}},
      {{"b", "A", "B"}, false, {0, 2, 3, 1}},  // case does not count
  };
  for (const Case& c : cases) {
    SortKeyTable t;
    // An empty text takes slot 0, so that a key's index in the table equals its record number.
    t.AddText("");
    for (const std::string& k : c.keys) t.AddText(k);
    std::vector<uint32_t> order(c.keys.size() + 1);
    // Starts from file order. The sort permutes these record numbers and leaves the key table as
    // it is.
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Both bounds are inclusive and the range starts at 1, which keeps record 0 in front in every
    // expected order.
    QuickSortKeys(t, order, 1, int64_t(c.keys.size()), c.descending);
    EXPECT_EQ(order, c.want) << c.keys.size() << " keys, descending " << c.descending;
  }
}

// Keys of every length around the eight bytes a comparison can settle
// without the texts, over bytes that test the edges of that shortcut (NUL,
// bytes above 127, a letter in both cases), come out in key order either way.
TEST(QuickSortKeys, KeysOfAnyLengthAndByteComeOutInKeyOrder) {
  // A NUL inside a key still counts as a character: "A" followed by NUL is longer than "A" and
  // must come after it. 'A' and 'a' compare equal, so keys with different bytes can tie.
  const char alphabet[] = {'\0', 'A', 'a', 'B', '\x80', '\xFF'};
  uint32_t seed = 12345;
  // A fixed seed makes each run sort the same keys, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the upper half is used because the low bits of such a
  // generator repeat quickly.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  SortKeyTable t;
  t.AddText("");
  std::vector<std::string> keys = {""};
  for (int n = 0; n < 3000; ++n) {
    // Long shared beginnings, so that many keys agree in their first bytes.
    std::string k = n % 3 == 0 ? std::string("AAAAAAA").substr(0, next() % 8) : "";
    // Adds random bytes up to a target length of 0 to 10. A shared beginning already longer than
    // the target stays as it is, so lengths run from 0 to 10, on both sides of eight.
    for (uint32_t len = next() % 11; k.size() < len;) k += alphabet[next() % sizeof alphabet];
    keys.push_back(k);
    t.AddText(k);
  }
  for (const bool descending : {false, true}) {
    std::vector<uint32_t> order(keys.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The upper bound is the last record number, 3000, and not the size of 3001, since slot 0
    // holds the placeholder.
    QuickSortKeys(t, order, 1, int64_t(keys.size()) - 1, descending);
    EXPECT_EQ(order[0], 0u);
    // Sorting a copy must give 0, 1, 2 and so on. Without this check an order that repeats one
    // record and loses another could still pass the neighbour check below.
    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
    // Starts at 2 so that the first pair is positions 1 and 2; record 0 keeps its place whatever
    // its key. Equal neighbours pass, as their order is pinned by the hand-worked cases above.
    for (size_t i = 2; i < order.size(); ++i) {
      // Compares the full texts with CompareSortKeys, so the sort's quicker path is held to the
      // same order as the plain comparison.
      const int c = CompareSortKeys(keys[order[i - 1]], keys[order[i]]);
      ASSERT_TRUE(descending ? c >= 0 : c <= 0) << "at " << i << ", descending " << descending;
    }
  }
}

// Keeps the phases and refusals reported during a build, in order. The text passed with a refusal
// is dropped. One object serves a whole test, so the lists grow over several builds.
class RecordingProgress : public Progress {
 public:
  void PhaseBegins(Phase p) override { phases.push_back(p); }
  void Refused(Refusal r, std::string_view) override { refusals.push_back(r); }
  std::vector<Phase> phases;
  std::vector<Refusal> refusals;
};

// Writes a user file, builds an order from it and compares record numbers. GoogleTest makes a new
// fixture for each test, so files and recorded progress are not shared between tests.
class BuildSortOrderTest : public ::testing::Test {
 protected:
  // L is the record length in bytes; the large file test passes another one.
  void Write(const std::vector<UserRecord>& users, int L = 460) {
    fixture::WriteUserFile(path, users, L);
  }
  SortResult Build(int primary, int secondary = 0, bool desc1 = false, bool desc2 = false,
                   uint64_t limit = kSortKeyLimit) {
    // Fills the request by hand, so these tests do not depend on how SortRequestFor reads the
    // store and the settings.
    SortRequest q;
    q.userPath = path;
    q.primary = primary;
    q.secondary = secondary;
    q.primaryDescending = desc1;
    q.secondaryDescending = desc2;
    q.keyLimit = limit;
    return BuildSortOrder(q, progress);
  }
  static UserRecord User(const std::string& name, const std::string& city = "",
                         uint16_t calls = 0) {
    UserRecord u = MakeUser(name);
    u.SetCity(city);
    u.SetCallTot(calls);
    return u;
  }
  // Record 0 would sort last ascending and first descending: it must stay.
  std::vector<UserRecord> Smiths() {
    // Records 1, 3 and 4 share one last name in three spellings of case and differ in city, while
    // 3 and 4 also tie at 50 calls. That gives runs for the secondary key to order.
    return {User("Zach Zzz", "Zagreb", 9999), User("bob smith", "Oslo", 5),
            User("Carl Adams", "Rome", 500), User("Anne Smith", "Bergen", 50),
            User("Dora SMITH", "Athens", 50)};
  }

  fixture::TempDir dir;
  // Built from dir, so it must be declared after it: members are initialized in the order they are
  // declared.
  std::string path = dir / "USER.BBS";
  RecordingProgress progress;
};

TEST_F(BuildSortOrderTest, LastNameRunIgnoresCaseAndIsOrderedByTheSecondaryKey) {
  Write(Smiths());
  struct Case {
    bool desc1, desc2;
    std::vector<uint32_t> want;
  };
  // Adams is record 2; the Smith run by city is Athens 4, Bergen 3, Oslo 1. A descending secondary
  // key turns round the run alone, giving 2, 1, 3, 4. A descending primary key moves the run ahead
  // of Adams but keeps its cities ascending, giving 4, 3, 1, 2.
  for (const Case& c : std::vector<Case>{{false, false, {0, 2, 4, 3, 1}},
                                         {false, true, {0, 2, 1, 3, 4}},
                                         {true, false, {0, 4, 3, 1, 2}}}) {
    const SortResult r = Build(kLastName, kCity, c.desc1, c.desc2);
    ASSERT_TRUE(r.ran());
    EXPECT_EQ(r.order, c.want) << c.desc1 << c.desc2;
    EXPECT_EQ(r.recordLength, 460);
  }
  EXPECT_EQ(progress.phases.front(), Phase::kSort);
}

TEST_F(BuildSortOrderTest, DescendingCallsPutsTheMostCallsFirstBehindRecordZero) {
  Write(Smiths());
  const SortResult r = Build(kCalls, 0, true);
  // 500, then the two 50s (their order as the steps leave it), then 5.
  ASSERT_EQ(r.order.size(), 5u);
  // Positions 2 and 3 are left unchecked because they hold the two records with 50 calls, whose
  // order is not the point here. Record 0 stays first by rule, not through its 9999 calls.
  EXPECT_EQ(r.order[0], 0u);
  EXPECT_EQ(r.order[1], 2u);
  EXPECT_EQ(r.order[4], 1u);
}

TEST_F(BuildSortOrderTest, AnyNonZeroDirectionByteSortsDescending) {
  Write(Smiths());
  UserStore s;
  s.userPath = path;
  s.sortPrimary = kCalls;
  s.sortSecondary = kCity;
  // 2 and 255 matter beside 1: a test for exactly 1 would miss both, and a test of the lowest bit
  // would miss 2.
  for (uint8_t byte : {uint8_t(1), uint8_t(2), uint8_t(255)}) {
    ConfigSettings cfg;
    cfg.bytes[ConfigSettings::kSort1Descending] = byte;
    cfg.bytes[ConfigSettings::kSort2Descending] = byte;
    const SortRequest q = SortRequestFor(s, cfg);
    EXPECT_TRUE(q.primaryDescending && q.secondaryDescending) << int(byte);
    // 500, the 50s by city descending (Bergen before Athens), 5.
    EXPECT_EQ(BuildSortOrder(q, progress).order, (std::vector<uint32_t>{0, 2, 3, 4, 1}));
  }
  // Untouched settings mean ascending for both keys: 5 calls (1), the two 50s by city with Athens
  // (4) before Bergen (3), then 500 (2).
  ConfigSettings ascending;
  EXPECT_EQ(BuildSortOrder(SortRequestFor(s, ascending), progress).order,
            (std::vector<uint32_t>{0, 1, 4, 3, 2}));
}

TEST_F(BuildSortOrderTest, SecondaryEqualToPrimarySortsOnlyOnce) {
  // Three equal keys come out reversed; sorting the run again by the same key
  // would reverse them back.
  Write({User("Root"), User("A One"), User("A Two"), User("A Three")});
  EXPECT_EQ(Build(kFirstName, kFirstName).order, (std::vector<uint32_t>{0, 3, 2, 1}));
  // The contrast case: with a different secondary key the run is sorted again, by One, Three, Two,
  // which gives 1, 3, 2.
  EXPECT_EQ(Build(kFirstName, kLastName).order, (std::vector<uint32_t>{0, 1, 3, 2}));
}

// Record 0 takes no part, so two records leave a single one to sort, and even descending
// directions change nothing.
TEST_F(BuildSortOrderTest, OneOrTwoRecordsStayInFileOrder) {
  Write({User("Zed Zulu")});
  EXPECT_EQ(Build(kLastName, kCity).order, (std::vector<uint32_t>{0}));
  Write({User("Zed Zulu"), User("Abe Able")});
  EXPECT_EQ(Build(kLastName, kCity, true, true).order, (std::vector<uint32_t>{0, 1}));
}

// A file of few distinct names and cities in mixed case, so that runs of
// equal keys, on one key and on both, are long.
std::vector<UserRecord> ManyEqualKeys(int records) {
  static const char* const kFirst[] = {"ann", "Bob", "CARL", "dora", "Eve"};
  static const char* const kLast[] = {"Smith", "smith", "Adams", "Zorn", "Lee", "LEE", "Ng"};
  static const char* const kCity[] = {"Oslo", "oslo", "Rome", "", "Bergen"};
  std::vector<UserRecord> users;
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int n = 0; n < records; ++n) {
    UserRecord u = MakeUser(std::string(kFirst[next() % 5]) + " " + kLast[next() % 7]);
    u.SetCity(kCity[next() % 5]);
    u.SetCallTot(uint16_t(next() % 4));
    users.push_back(u);
  }
  return users;
}

// The in-memory order of before the merge existed: the quicksort over the
// key texts, then over the secondary texts within each run of one primary.
std::vector<uint32_t> QuicksortReference(const std::vector<UserRecord>& users, int p, int s,
                                         bool d1, bool d2) {
  SortKeyTable pk, sk;
  pk.AddText("");
  sk.AddText("");
  for (size_t n = 1; n < users.size(); ++n) {
    pk.Add(p, users[n]);
    sk.Add(s, users[n]);
  }
  std::vector<uint32_t> order(users.size());
  for (uint32_t n = 0; n < order.size(); ++n) order[n] = n;
  const int64_t last = int64_t(users.size()) - 1;
  QuickSortKeys(pk, order, 1, last, d1);
  if (s != kNoSort && s != p)
    for (int64_t i = 1; i <= last;) {
      int64_t j = i;
      while (j < last && pk.Key(order[size_t(j + 1)]) == pk.Key(order[size_t(i)])) ++j;
      if (j > i) QuickSortKeys(sk, order, i, j, d2);
      i = j + 1;
    }
  return order;
}

// Above the bound: both keys in their directions, equal keys by position.
std::vector<uint32_t> MergeReference(const std::vector<UserRecord>& users, int p, int s, bool d1,
                                     bool d2) {
  std::vector<uint32_t> order(users.size());
  for (uint32_t n = 0; n < order.size(); ++n) order[n] = n;
  const int second = s == p ? kNoSort : s;  // one key sorts once
  auto key = [&](int k, uint32_t r) { return SortKeyText(k, users[r]); };
  std::stable_sort(order.begin() + 1, order.end(), [&](uint32_t a, uint32_t b) {
    if (int c = CompareSortKeys(key(p, a), key(p, b))) return d1 ? c > 0 : c < 0;
    if (int c = CompareSortKeys(key(second, a), key(second, b))) return d2 ? c > 0 : c < 0;
    return false;
  });
  return order;
}

struct BoundCase {
  int primary, secondary;
  bool d1, d2;
};
const std::vector<BoundCase> kBoundCases = {
    {kLastName, kNoSort, false, false}, {kLastName, kNoSort, true, false},
    {kLastName, kCity, false, true},
    {kLastName, kCity, true, false},    {kCity, kFirstName, true, true},
    {kCalls, kLastName, false, false},  {kFirstName, kFirstName, false, false}};

TEST_F(BuildSortOrderTest, WithinTheBoundTheOrderIsTheQuicksortsEqualKeysIncluded) {
  const std::vector<UserRecord> users = ManyEqualKeys(3000);
  Write(users);
  for (const BoundCase& c : kBoundCases)
  for (const uint32_t textRecords : {kSortTextRecords, 0u}) {  // texts held, or ranks
    SortRequest q;
    q.textRecords = textRecords;
    q.userPath = path;
    q.primary = c.primary;
    q.secondary = c.secondary;
    q.primaryDescending = c.d1;
    q.secondaryDescending = c.d2;
    // At the bound exactly (records and characters), and with the ranks
    // merged through a run file.
    q.exactRecords = uint32_t(users.size());
    uint64_t characters = 0;
    for (size_t n = 1; n < users.size(); ++n) characters += SortKeyText(c.primary, users[n]).size();
    q.keyLimit = characters;
    q.mergeBufferBytes = 4096;
    const SortResult r = BuildSortOrder(q, progress);
    ASSERT_TRUE(r.ran());
    EXPECT_EQ(r.order, QuicksortReference(users, c.primary, c.secondary, c.d1, c.d2))
        << c.primary << " " << c.secondary << " " << c.d1 << c.d2 << " " << textRecords;
  }
  EXPECT_TRUE(progress.refusals.empty());
  EXPECT_FALSE(dir.Has("USER.S$$"));
}

// Sees the run file while the records are read.
class RunFileWatch : public RecordingProgress {
 public:
  explicit RunFileWatch(std::string run) : run_(std::move(run)) {}
  void RecordStep(Phase, uint32_t) override {
    struct stat st {};
    if (!seen && ::stat(run_.c_str(), &st) == 0) {
      seen = true;
      mode = st.st_mode & 07777;
    }
  }
  bool seen = false;
  unsigned mode = 0;

 private:
  std::string run_;
};

TEST_F(BuildSortOrderTest, AboveTheBoundTheMergeOrdersEqualKeysByFilePosition) {
  const std::vector<UserRecord> users = ManyEqualKeys(3000);
  Write(users);
  for (const BoundCase& c : kBoundCases)
  for (const uint32_t textRecords : {kSortTextRecords, 0u}) {  // found over with texts or ranks
    for (int over = 0; over < 2; ++over) {  // one character, one record over
      RunFileWatch watch(dir / "USER.S$$");
      SortRequest q;
      q.textRecords = textRecords;
      q.userPath = path;
      q.primary = c.primary;
      q.secondary = c.secondary;
      q.primaryDescending = c.d1;
      q.secondaryDescending = c.d2;
      if (over == 0) {
        uint64_t characters = 0;
        for (size_t n = 1; n < users.size(); ++n)
          characters += SortKeyText(c.primary, users[n]).size();
        q.keyLimit = characters - 1;
      } else {
        q.exactRecords = uint32_t(users.size()) - 1;
      }
      q.mergeBufferBytes = 4096;
      const SortResult r = BuildSortOrder(q, watch);
      ASSERT_TRUE(r.ran());
      EXPECT_EQ(r.order, MergeReference(users, c.primary, c.secondary, c.d1, c.d2))
          << c.primary << " " << c.secondary << " " << c.d1 << c.d2 << " over " << over << " "
          << textRecords;
      EXPECT_TRUE(watch.seen);
      EXPECT_EQ(watch.mode, 0600u);
      EXPECT_FALSE(dir.Has("USER.S$$"));
    }
  }
  // The reference itself tells the two orders apart on this file.
  EXPECT_NE(MergeReference(users, kLastName, kNoSort, false, false),
            QuicksortReference(users, kLastName, kNoSort, false, false));
}

TEST_F(BuildSortOrderTest, AKilledSortLeavesItsRunFileToTheRepair) {
  Write(ManyEqualKeys(3000));
  const pid_t child = fork();
  if (child == 0) {
    // Killed as soon as the run file holds a run.
    class Kill : public Progress {
     public:
      explicit Kill(std::string run) : run_(std::move(run)) {}
      void RecordStep(Phase, uint32_t) override {
        struct stat st {};
        if (::stat(run_.c_str(), &st) == 0 && st.st_size > 0) ::raise(SIGKILL);
      }
      std::string run_;
    } kill(dir / "USER.S$$");
    SortRequest q;
    q.userPath = path;
    q.primary = kLastName;
    q.exactRecords = 10;
    q.mergeBufferBytes = 4096;
    BuildSortOrder(q, kill);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(dir.Has("USER.S$$"));
  EXPECT_EQ(RepairInterruptedPurge(dir / "USER", dir.path() + "/"), RepairOutcome::kRepaired);
  EXPECT_FALSE(dir.Has("USER.S$$"));
}

TEST_F(BuildSortOrderTest, CountsTheFileAfreshAndIgnoresAnOldViewOrder) {
  Write({User("Root"), User("C c"), User("B b")});
  UserStore s;
  s.userPath = path;
  s.sortPrimary = kLastName;
  s.sortOrder = {0, 2, 1};
  // This count is out of date once the file grows below. Trusting it would leave records 3 and 4
  // out of the order.
  s.highestRecord = 2;
  // The host has added two users since.
  Write({User("Root"), User("C c"), User("B b"), User("E e"), User("A a")});
  const SortResult r = BuildSortOrder(SortRequestFor(s, ConfigSettings{}), progress);
  // The last names of records 1 to 4 are c, b, e and a, so ascending order is 4, 2, 1, 3 behind
  // record 0.
  EXPECT_EQ(r.order, (std::vector<uint32_t>{0, 4, 2, 1, 3}));
  InstallSortOrder(s, r);
  // The highest record number, not the number of records: five records are numbered 0 to 4.
  EXPECT_EQ(s.highestRecord, 4);
  EXPECT_EQ(s.sortOrder, (std::vector<int32_t>{0, 4, 2, 1, 3}));
}

TEST_F(BuildSortOrderTest, LargeFileAcrossBlocksAtLongRecordsIsAPermutationInKeyOrder) {
  const int L = 500;
  std::vector<UserRecord> users;
  uint32_t x = 12345;
  for (int i = 0; i < 6000; ++i) {
    x = x * 1103515245u + 12345u;
    UserRecord u = MakeUser("U " + std::to_string(i), L);
    // Gives record 0 no calls, so in a descending sort it would belong near the end if it were
    // sorted. The other 5999 records share at most 700 values, which guarantees many ties.
    u.SetCallTot(uint16_t(i == 0 ? 0 : (x >> 16) % 700));
    users.push_back(u);
  }
  Write(users, L);
  // The seven extra bytes must not count as a record, so the order below still has 6000 entries.
  fixture::WriteBytes(path, fixture::ReadBytes(path) + "partial");  // a tail that is not a record
  const SortResult r = Build(kCalls, 0, true);
  ASSERT_EQ(r.order.size(), users.size());
  EXPECT_EQ(r.recordLength, L);
  EXPECT_EQ(r.order[0], 0u);
  // The sorted copy must be exactly 0 to 5999, which shows that no record was lost or repeated.
  std::vector<uint32_t> seen = r.order;
  std::sort(seen.begin(), seen.end());
  for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
  for (size_t p = 2; p < r.order.size(); ++p)
    ASSERT_GE(users[r.order[p - 1]].CallTot(), users[r.order[p]].CallTot()) << p;
}

TEST_F(BuildSortOrderTest, NoSortGivesTheFileOrderAndABadFileFails) {
  Write({User("Root"), User("B b"), User("A a")});
  // A secondary key without a primary one has no effect: by city or not, the file order comes
  // back.
  EXPECT_EQ(Build(kNoSort, kCity).order, (std::vector<uint32_t>{0, 1, 2}));
  UserRecord bad = User("Root");
  // A bad file is handled differently from too many keys: the build throws Failure and does not
  // return a refused result.
  bad.SetRecLen20(0);
  Write({bad, User("B b")});
  EXPECT_THROW(Build(kLastName), Failure);
}

}  // namespace
}  // namespace tav::maint
