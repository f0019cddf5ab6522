#include "reliability/installation.h"

#include <filesystem>

#include "maintenance/global_keys.h"
#include "maintenance/log.h"
#include "maintenance/purge.h"
#include "maintenance/restore_move.h"
#include "maintenance/save_sorted.h"
#include "maintenance/sort_order.h"
#include "support/doubles.h"
#include "support/purge_fixture.h"
#include "support/user_fixture.h"
#include "userfile/description.h"
#include "userfile/user_store.h"

namespace tav::crash {
namespace {

// Pads the fixed part of a record to the stride with a recognizable letter, so a test can tell
// whose extra bytes ended up where. length must be at least kSize: a negative difference would
// wrap in the size_t cast and make the string constructor throw.
std::string Record(const UserRecord& r, int length, char tail) {
  std::string b(reinterpret_cast<const char*>(r.bytes.data()), UserRecord::kSize);
  return b + std::string(size_t(length - UserRecord::kSize), tail);
}

// described takes effect only for kUsers and only when the layout has descriptions; Build does not
// read it for kPurgedUsers.
struct User {
  const char* name;
  uint16_t slot, priv;
  int16_t status;
  uint16_t calls;
  bool described;
};
// Purged by the fixture's classes: deleted users and the twit below its
// calls; kept: the rest. Keep Ua shares Keep Wc's slot. The last names
// fall in the file order, so a sort by them reverses records 1..6.
constexpr User kUsers[] = {
    {"Sysop", 1, 100, 0, 100, false},  {"Gone Zf", 2, 10, 1, 100, true},
    {"Keep Ye", 3, 100, 0, 100, true}, {"Twit Xd", 4, 5, 0, 1, true},
    {"Keep Wc", 5, 10, 0, 100, true},  {"Gone Vb", 6, 10, 1, 100, false},
    {"Keep Ua", 5, 100, 0, 100, true},
};
// Slots 7 to 9 do not occur in kUsers, so a record moved back from this file does not share a slot
// with a user already there. Status 4 marks the two tagged for restore; Old B, with 0, is the one
// to leave behind.
constexpr User kPurgedUsers[] = {
    {"Old A", 7, 10, 4, 100, false},
    {"Old B", 8, 10, 0, 100, false},
    {"Old C", 9, 100, 4, 100, false},
};

}  // namespace

// A function-local static is built on first use and lives until exit, so callers may hold the
// reference. kNarrower is paired only with stride 500, because its fixed 460 would not be narrower
// at stride 460.
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"460, purged-users file absent, descriptions", 460, false, Purged::kAbsent, true, false},
      {"500, purged-users file at 500, backup", 500, false, Purged::kPresent, true, true},
      {"500, narrower purged-users file, no descriptions", 500, false, Purged::kNarrower, false,
       false},
      {"460, partial trailing record, purged users, backup", 460, true, Purged::kPresent, false,
       true},
      {"500, partial trailing record, narrower purged users, descriptions", 500, true,
       Purged::kNarrower, true, false},
  };
  return layouts;
}

// With no default case, a compiler that warns about unhandled enumerators can point out a new
// Operation; the final "?" is reached only by a value outside the enum.
const char* NameOf(Operation op) {
  switch (op) {
    case Operation::kPurge:
      return "purge";
    case Operation::kSortedSave:
      return "sorted save";
    case Operation::kRestoreMove:
      return "restore move";
    case Operation::kGlobalKeys:
      return "global keys";
    case Operation::kAddDescription:
      return "/a";
  }
  return "?";
}

void Build(const std::string& dir, const Layout& layout) {
  std::filesystem::create_directories(dir + "/Dats");
  const int L = layout.recordLength;
  std::string user;
  // Goes in ahead of the owned descriptions, and slot 11 belongs to no user in either table.
  if (layout.descriptions) fixture::AppendDescriptionEntry(dir + "/USER.EXT", 11, "no owner");
  for (size_t i = 0; i < std::size(kUsers); ++i) {
    const User& u = kUsers[i];
    UserRecord r = fixture::PurgeUser(u.name, u.slot, u.priv, u.status, u.calls,
                                      fixture::DateStamp(2024, 6, 1), L);
    // 0x202 has bits 1 and 9 set and bit 0 clear; the global keys request uses action indexes 0, 1
    // and 9.
    r.SetKeys(0x00000202u);
    // The offset has to be stored before Record copies the bytes below, or the written record
    // would lack the link to its description.
    if (layout.descriptions && u.described)
      r.SetExtOffset(fixture::AppendDescriptionEntry(dir + "/USER.EXT", u.slot,
                                                     std::string("about ") + u.name));
    user += Record(r, L, char('a' + i));
  }
  // 123 bytes are fewer than either stride, so the tail can't pass for a whole record.
  if (layout.partialTail) user += std::string(123, 'Z');
  fixture::WriteBytes(dir + "/USER.BBS", user);
  if (layout.purged != Purged::kAbsent) {
    // The narrower file is 460 whatever the user file's stride is; otherwise both files share L.
    const int P = layout.purged == Purged::kNarrower ? 460 : L;
    std::string prg;
    for (size_t i = 0; i < std::size(kPurgedUsers); ++i) {
      const User& u = kPurgedUsers[i];
      UserRecord r = fixture::PurgeUser(u.name, u.slot, u.priv, u.status, u.calls,
                                        fixture::DateStamp(2023, 1, 1), P);
      prg += Record(r, P, char('p' + i));
    }
    fixture::WriteBytes(dir + "/USER.PRG", prg);
  }
  if (layout.backup) fixture::WriteBytes(dir + "/USER.BAK", "an old backup");
  fixture::WriteBytes(dir + "/USER.IDX", "index");
}

int RunOperation(Operation op, const std::string& dir, int* refusal) {
  const std::string base = dir + "/USER";
  const std::string system = dir + "/";
  auto outcome = [&](const maint::RunOutcome& r) {
    if (refusal) *refusal = r.refused ? int(*r.refused) : -1;
    return r.ran() ? 0 : 2;
  };
  maint::SilentProgress silent;
  switch (op) {
    case Operation::kPurge: {
      FakeClock clock;
      clock.now = {2024, 6, 15, 12, 0, 0};
      maint::PurgeInput in;
      in.base = base;
      in.systemPath = system;
      in.messageAreaFile = dir + "/MSGAREA.DAT";
      in.tagDirectory = dir + "/Dats/";
      in.classes = {{5, 1, 10, 0}, {10, 1, 0, 30}, {30, 1, 5, 60}, {100, 0, 0, 0}};
      in.today = clock.now;
      try {
        maint::MaintenanceLog log(dir + "/TAV.LOG", clock);
        return outcome(maint::Purge(in, log, silent));
      } catch (const maint::LogFailure&) {
        return 1;
      }
    }
    case Operation::kSortedSave: {
      maint::SortRequest q;
      q.userPath = base + ".BBS";
      q.primary = kLastName;
      const maint::SortResult sorted = maint::BuildSortOrder(q, silent);
      if (!sorted.ran()) return outcome(sorted);
      maint::SaveSortedRequest s;
      s.base = base;
      s.systemPath = system;
      s.order = sorted.order;
      return outcome(maint::SaveSorted(s, silent));
    }
    case Operation::kRestoreMove: {
      maint::RestoreInput in;
      in.base = base;
      in.systemPath = system;
      return outcome(maint::MoveTaggedUsers(in, silent));
    }
    case Operation::kGlobalKeys: {
      maint::GlobalKeysRequest q;
      q.base = base;
      q.levels = {10, 100};
      q.actions[0] = maint::kKeySet;
      q.actions[1] = maint::kKeyClear;
      q.actions[9] = maint::kKeyClear;
      return outcome(maint::ProcessKeySettings(q, silent));
    }
    case Operation::kAddDescription: {
      // As the description run does it: one record read, its description
      // appended, the record written back.
      UserStore s;
      s.base = base;
      s.userPath = base + ".BBS";
      CountRecords(s, s.userPath);
      s.currentRecord = 2;
      ReadRecord(s, 2);
      std::string why;
      if (!AddDescription(s, "a new description", &why)) return 1;
      WriteRecord(s);
      return 0;
    }
  }
  return 3;
}

// Takes the same base and system path as the purge in RunOperation, so it looks at the files that
// run left behind.
void Recover(const std::string& dir) { maint::RepairInterruptedPurge(dir + "/USER", dir + "/"); }

}  // namespace tav::crash
