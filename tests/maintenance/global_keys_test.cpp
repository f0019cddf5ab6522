// Global keys processing: the actions applied to the users of the selected
// classes only, written back as the Keys field alone and only where it
// changes, across windows of the mapping and with the file cut short under
// the run, the index, the lock, and a kill at every file operation.
#include "maintenance/global_keys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/le.h"
#include "support/sort_fixture.h"
#include "support/user_fixture.h"

namespace tav::maint {
namespace {

constexpr int kKeysOff = 196, kNameOff = 1;

uint32_t Bit(int k) { return uint32_t(1) << k; }

// Twit 5 (selected: 1), New 10 (2), Regular 30 (-1), Member 50 (0), Sysop
// 100 (1). Key "1" set, "2" cleared, "A" set, "B" cleared, "C" action 3,
// "D" action -1, "X" set.
struct KeysBed {
  KeysBed() {
    tables.classTable = {{5, "Twit", 'T', 0},   {10, "New", 'N', 0},    {30, "Regular", 'R', 0},
                         {50, "Member", 'M', 0}, {100, "Sysop", 'S', 0}};
    const int16_t select[] = {1, 2, -1, 0, 1};
    for (int i = 0; i < 5; ++i) SetS16(ConfigSettings::kGlobalClassSelect + 2 * i, select[i]);
    const std::pair<int, int16_t> actions[] = {{0, 1}, {1, 2}, {8, 1}, {9, 2},
                                               {10, 3}, {11, -1}, {31, 1}};
    for (auto [k, a] : actions) SetS16(ConfigSettings::kGlobalKeyAction + 2 * k, a);
    store.base = bed.base;
    store.userPath = bed.base + ".BBS";
  }
  void SetS16(int off, int16_t v) {
    cfg.bytes[size_t(off)] = uint8_t(v);
    cfg.bytes[size_t(off) + 1] = uint8_t(uint16_t(v) >> 8);
  }
  // What a record of a selected class ends with.
  static uint32_t Processed(uint32_t keys) {
    return (keys | Bit(0) | Bit(8) | Bit(31)) & ~(Bit(1) | Bit(9));
  }
  GlobalKeysRequest Request() const { return GlobalKeysRequestFor(store, cfg, tables); }

  fixture::SortBed bed;
  HostTables tables;
  ConfigSettings cfg;
  UserStore store;
};

struct User {
  const char* name;
  uint16_t priv;
  uint32_t keys;
  bool changes;
};
const User kUsers[] = {
    {"Sysop", 100, 0, true},
    {"Twit", 5, Bit(1) | Bit(10) | Bit(11), true},  // keys C and D stay
    {"New Done", 10, KeysBed::Processed(0), false},
    {"Regular", 30, 0xFFFFFFFF, false},  // selection -1: not processed
    {"Member", 50, 0, false},
    {"No Class", 65535, 0, false},
    {"Odd Level", 7, 0, false},
    {"New All", 10, 0xFFFFFFFF, true},
};
constexpr int kUserCount = sizeof kUsers / sizeof kUsers[0];

std::vector<UserRecord> Users(int L) {
  std::vector<UserRecord> users;
  for (const User& u : kUsers) {
    users.push_back(fixture::MakeUser(u.name, L));
    users.back().SetPriv(u.priv);
    users.back().SetKeys(u.keys);
  }
  return users;
}

void PutKeys(std::string& file, int64_t record, int L, uint32_t keys) {
  for (int i = 0; i < 4; ++i) file[size_t(record * L + kKeysOff + i)] = char(keys >> (8 * i));
}

// A second writer: the BBS changes a record while the run is on.
class HostAtStep : public Progress {
 public:
  void RecordStep(Phase phase, uint32_t index) override {
    if (phase == Phase::kGlobalKeys && onStep) onStep(index);
  }
  void Refused(Refusal why, std::string_view detail) override {
    refusals.emplace_back(why, std::string(detail));
  }
  std::function<void(uint32_t)> onStep;
  std::vector<std::pair<Refusal, std::string>> refusals;
};

TEST(GlobalKeys, SelectedClassesGetTheActionsAndNothingElseChanges) {
  for (int L : {460, 500}) {
    SCOPED_TRACE("L " + std::to_string(L));
    KeysBed k;
    std::string expected = k.bed.WriteUsers(Users(L), L, "partial");
    fixture::WriteBytes(k.bed.Path("USER.IDX"), "index");
    // The processing goes by the file, not by a sorted view that lacks
    // records appended since.
    k.store.sortPrimary = 2;
    k.store.sortOrder = {0, 1};

    // Before the run reaches them, the BBS renames "New All" (whose keys
    // change) and gives "New Done" other keys, which the run then processes:
    // a record written back whole from an earlier read would undo the
    // rename, Keys written from an earlier read would undo the new keys.
    HostAtStep host;
    host.onStep = [&](uint32_t i) {
      if (i != 0) return;
      std::string now = k.bed.UserBytes();
      now[size_t(7 * L + kNameOff)] = 'W';
      PutKeys(now, 2, L, 0x1234);
      fixture::WriteBytes(k.bed.Path("USER.BBS"), now);
      expected = now;
    };
    const GlobalKeysResult r = ProcessKeySettings(k.Request(), host);
    ASSERT_TRUE(r.ran());
    EXPECT_EQ(r.examined, uint32_t(kUserCount));
    EXPECT_EQ(r.changed, 4u);
    for (int i = 0; i < kUserCount; ++i)
      if (kUsers[i].changes) PutKeys(expected, i, L, KeysBed::Processed(kUsers[i].keys));
    PutKeys(expected, 2, L, KeysBed::Processed(0x1234));
    EXPECT_EQ(k.bed.UserBytes(), expected);
    EXPECT_FALSE(k.bed.dir.Has("USER.IDX"));
  }
}

// A file of `records` records of random bytes (a valid record length, Priv
// 10 or 30 at random), so any byte the run wrongly wrote would show.
std::string RandomUsers(KeysBed& k, int records, int L, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string bytes(size_t(records) * size_t(L), '\0');
  for (char& c : bytes) c = char(rng());
  for (int i = 0; i < records; ++i) {
    char* rec = bytes.data() + size_t(i) * size_t(L);
    rec[UserRecord::kRecLen20Off] = char(L / 20);
    const uint16_t priv = rng() % 2 ? 10 : 30;
    rec[404] = char(priv);
    rec[405] = char(priv >> 8);
  }
  fixture::WriteBytes(k.bed.Path("USER.BBS"), bytes);
  return bytes;
}

// What the run makes of `bytes`: the Keys of every record of level 10 (the
// one selected level of the random file) processed, for records below `end`.
std::string ProcessedImage(std::string bytes, int L, int64_t end, uint32_t* changed) {
  *changed = 0;
  for (int64_t i = 0; i < end; ++i) {
    const auto* rec = reinterpret_cast<const uint8_t*>(bytes.data() + i * L);
    if (le::U16(rec + 404) != 10) continue;
    const uint32_t keys = le::U32(rec + kKeysOff);
    if (KeysBed::Processed(keys) == keys) continue;
    PutKeys(bytes, i, L, KeysBed::Processed(keys));
    ++*changed;
  }
  return bytes;
}

TEST(GlobalKeys, OnlyTheKeysBytesOfChangedRecordsDifferAcrossWindows) {
  // Over 4 MB: more than one window, and with L 500 the second begins
  // inside a page.
  for (int L : {460, 500}) {
    SCOPED_TRACE("L " + std::to_string(L));
    KeysBed k;
    const int records = 12'000;
    const std::string before = RandomUsers(k, records, L, uint32_t(L));
    uint32_t changed = 0;
    const std::string expected = ProcessedImage(before, L, records, &changed);
    SilentProgress silent;
    const GlobalKeysResult r = ProcessKeySettings(k.Request(), silent);
    EXPECT_EQ(r.examined, uint32_t(records));
    EXPECT_EQ(r.changed, changed);
    const std::string after = k.bed.UserBytes();
    ASSERT_EQ(after.size(), before.size());
    size_t otherBytes = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      const size_t at = i % size_t(L);
      if (after[i] != before[i] && (at < size_t(kKeysOff) || at >= size_t(kKeysOff) + 4))
        ++otherBytes;
    }
    EXPECT_EQ(otherBytes, 0u);
    EXPECT_TRUE(after == expected);
  }
}

// The BBS cuts the file while the run is on (at the step of record `at`, so
// with the window mapped): no crash, the records the file still holds whole
// processed up to there, nothing past the new end written, a record the cut
// left partial not changed, and the file as long as the cut left it. Records
// of an earlier window, processed before the cut took them, stay counted.
TEST(GlobalKeys, AFileCutShortUnderTheRunEndsItAtTheNewEnd) {
  constexpr int L = 460, kRecords = 12'000;  // two windows
  struct Case {
    const char* what;
    uint32_t at;      // the step that cuts
    int64_t length;   // the file's length after the cut
    int64_t counted;  // records examined (-1: those the cut left whole)
  } cases[] = {
      {"to whole records, within the page the run is in", 20, 19 * L, -1},
      {"inside a record, its Keys still in the file", 20, 19 * L + 300, -1},
      {"many pages below the run", 5'000, 1'000 * L + 17, -1},
      {"in the first window, from the second", 9'500, 9'000 * L, (4 << 20) / L},
      {"in the second window", 11'000, 10'500 * L + 100, -1},
      {"to nothing", 30, 0, -1},
      {"behind the run, nothing lost", 100, 11'000 * L, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeysBed k;
    const std::string before = RandomUsers(k, kRecords, L, 7);
    HostAtStep host;
    host.onStep = [&](uint32_t i) {
      if (i == c.at) {
        ASSERT_EQ(::truncate(k.bed.Path("USER.BBS").c_str(), c.length), 0);
      }
    };
    const GlobalKeysResult r = ProcessKeySettings(k.Request(), host);
    ASSERT_TRUE(r.ran());
    const int64_t counted = c.counted < 0 ? c.length / L : c.counted;
    uint32_t changed = 0;
    const std::string expected =
        ProcessedImage(before, L, counted, &changed).substr(0, size_t(c.length));
    EXPECT_EQ(r.examined, uint32_t(counted));
    EXPECT_EQ(r.changed, changed);
    EXPECT_TRUE(k.bed.UserBytes() == expected);
  }
}

TEST(GlobalKeys, ARunThatChangesNothingWritesNothingAndKeepsTheIndex) {
  KeysBed k;
  k.bed.WriteUsers(Users(460));
  SilentProgress silent;
  ASSERT_EQ(ProcessKeySettings(k.Request(), silent).changed, 3u);
  const std::string done = k.bed.UserBytes();
  fixture::WriteBytes(k.bed.Path("USER.IDX"), "index");
  const GlobalKeysResult again = ProcessKeySettings(k.Request(), silent);
  EXPECT_EQ(again.changed, 0u);
  EXPECT_EQ(again.examined, uint32_t(kUserCount));
  EXPECT_EQ(k.bed.UserBytes(), done);
  EXPECT_EQ(k.bed.dir.Read("USER.IDX"), "index");
}

TEST(GlobalKeys, WorkNeedsASelectedClassAndASetOrClearAction) {
  struct Case {
    const char* what;
    std::vector<int16_t> select;   // slots 0.. of the five classes
    std::vector<int16_t> actions;  // keys 0..
    bool work;
  } cases[] = {
      {"a class and a set", {0, 1}, {0, 1}, true},
      {"selection 2 and a clear", {2}, {2}, true},
      {"no class selected", {0, -1, 0}, {1, 2}, false},
      {"only actions 3 and -1", {1, 1}, {3, -1, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeysBed k;
    for (int i = 0; i < 5; ++i) k.SetS16(ConfigSettings::kGlobalClassSelect + 2 * i, 0);
    for (int i = 0; i < 32; ++i) k.SetS16(ConfigSettings::kGlobalKeyAction + 2 * i, 0);
    for (size_t i = 0; i < c.select.size(); ++i)
      k.SetS16(ConfigSettings::kGlobalClassSelect + 2 * int(i), c.select[i]);
    for (size_t i = 0; i < c.actions.size(); ++i)
      k.SetS16(ConfigSettings::kGlobalKeyAction + 2 * int(i), c.actions[i]);
    EXPECT_EQ(HasKeyWork(k.Request()), c.work);
  }
}

TEST(GlobalKeys, RefusedWhileAnotherTavHoldsTheLock) {
  KeysBed k;
  const std::string before = k.bed.WriteUsers(Users(460));
  std::optional<fs::WholeFileLock> other = fs::WholeFileLock::TryTake(k.bed.base + ".BBS");
  ASSERT_TRUE(other);
  HostAtStep progress;
  EXPECT_EQ(ProcessKeySettings(k.Request(), progress).refused, Refusal::kBusy);
  ASSERT_EQ(progress.refusals.size(), 1u);
  EXPECT_EQ(progress.refusals[0].second, k.bed.base + ".BBS");
  EXPECT_EQ(k.bed.UserBytes(), before);
}

TEST(GlobalKeys, AMissingUserFileIsAFailure) {
  KeysBed k;
  SilentProgress silent;
  try {
    ProcessKeySettings(k.Request(), silent);
    ADD_FAILURE() << "ran";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), Fail::kOpen);
  }
}

#ifdef TAV_FAULT_INJECTION
TEST(GlobalKeysCrash, AKillAtAnyFileOperationLeavesEveryRecordWhole) {
  uint64_t total = 0;
  {
    KeysBed k;
    k.bed.WriteUsers(Users(500), 500);
    fixture::WriteBytes(k.bed.Path("USER.IDX"), "index");
    fault::Arm(1u << 30, fault::Action::kKill);
    SilentProgress silent;
    ProcessKeySettings(k.Request(), silent);
    total = fault::Count();
    fault::Disarm();
  }
  ASSERT_EQ(total, 4u);  // three records written, the index deleted
  for (uint64_t at = 1; at <= total; ++at) {
    SCOPED_TRACE("kill at operation " + std::to_string(at));
    KeysBed k;
    const std::string before = k.bed.WriteUsers(Users(500), 500);
    fixture::WriteBytes(k.bed.Path("USER.IDX"), "index");
    const pid_t pid = fork();
    if (pid == 0) {
      fault::Arm(at, fault::Action::kKill);
      SilentProgress silent;
      try {
        ProcessKeySettings(k.Request(), silent);
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 137);
    // The records before the kill processed, the rest as they were.
    std::string expected = before;
    int written = 0;
    for (int i = 0; i < kUserCount; ++i)
      if (kUsers[i].changes && uint64_t(++written) < at)
        PutKeys(expected, i, 500, KeysBed::Processed(kUsers[i].keys));
    EXPECT_EQ(k.bed.UserBytes(), expected);
    EXPECT_TRUE(k.bed.dir.Has("USER.IDX"));
  }
}
#endif

}  // namespace
}  // namespace tav::maint
