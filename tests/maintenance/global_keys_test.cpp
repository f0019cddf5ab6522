// Global keys processing: the actions applied to the users of the selected
// classes only, written back as the Keys field alone and only where it
// changes, the index, the lock, and a kill at every file operation.
#include "maintenance/global_keys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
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

    // While the run is on, the BBS renames "New All" (whose keys change) and
    // gives "New Done" (whose keys do not) other keys: a record written
    // back whole from what the run read would undo either.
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
    EXPECT_EQ(r.changed, 3u);
    for (int i = 0; i < kUserCount; ++i)
      if (kUsers[i].changes) PutKeys(expected, i, L, KeysBed::Processed(kUsers[i].keys));
    EXPECT_EQ(k.bed.UserBytes(), expected);
    EXPECT_FALSE(k.bed.dir.Has("USER.IDX"));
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
