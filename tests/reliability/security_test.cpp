// Attacks on the files tav writes, by an account that can write the
// directories it works in: links planted under the names tav opens, names
// renamed the moment tav creates them, a temporary read while it is being
// written. Each runs the built binary in two worlds: root running tav on an
// installation the BBS's account owns (the cron job), and an operator's
// own account running it in a group directory another member can write.
// After every attack the files the attacker aimed at are byte for byte,
// owner and mode as they were, no file appeared where the attacker pointed
// and no file anywhere has a set-id bit it did not have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reliability/attack_harness.h"
#include "startup/config_state.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"
#include "userfile/user_record.h"

namespace tav {
namespace {

using attack::Account;
using attack::Attacker;
using attack::FileState;
using attack::StateOf;
using fixture::RunResult;

constexpr int kRecordLength = 480;  // wider than the purged-users file's 460
constexpr int kRaceLoops = 100;
const Account kRoot{0, 0, {0}};

// --- the installation -------------------------------------------------------

struct Member {
  const char* name;
  uint16_t priv;
  int16_t status;
  uint16_t calls;
  bool description;
  bool purged;  // by the thresholds below
};
// Class New (10) purges at 3 calls or fewer and 90 days without a call
// (every last call here is in January 2024); the other classes never.
constexpr Member kMembers[] = {
    {"Sysop Person", 100, 2, 900, false, false},
    {"Ann Example", 30, 0, 40, true, false},
    {"Bob Tester", 10, 0, 1, false, true},
    {"Cleo Keeper", 30, 0, 12, true, false},
    {"Dan Gone", 30, 1, 50, false, true},  // deleted, waiting for the purge
    // A name that reads as an account line when it lands in a password file.
    {"x::0:0::/:/bin/sh", 10, 0, 0, false, true},
    {"Eve Stays", 50, 0, 7, true, false},
    {"Finn Last", 10, 0, 2, true, true},
};
constexpr int kPurgedCount = 4;
const char kDescriptionText[] = "A caller from the attack tests.";

std::vector<UserRecord> Members(const std::string& extPath) {
  std::vector<UserRecord> users;
  for (size_t i = 0; i < std::size(kMembers); ++i) {
    const Member& m = kMembers[i];
    UserRecord u = fixture::MakeUser(m.name, kRecordLength);
    u.SetPriv(m.priv);
    u.SetStatus(m.status);
    u.SetCallTot(m.calls);
    u.SetLastReadSlot(uint16_t(i + 1));
    if (m.description)
      u.SetExtOffset(fixture::AppendDescriptionEntry(extPath, uint16_t(i + 1),
                                                     std::string("Notes on ") + m.name));
    users.push_back(u);
  }
  return users;
}

std::string ConfigWithLog(const std::string& logName) {
  std::string cfg = fixture::BuildConfig(2, 0, true, false);
  for (int slot : {0, 1}) {  // Twit and New
    auto put32 = [&](int off, uint32_t v) {
      for (int b = 0; b < 4; ++b) cfg[size_t(off + b)] = char((v >> (8 * b)) & 0xFF);
    };
    put32(ConfigSettings::kPurgeCalls + 4 * slot, 3);
    put32(ConfigSettings::kPurgeDays + 4 * slot, 90);
    cfg[size_t(ConfigSettings::kPurgeFlag + slot)] = 1;
  }
  std::string field = logName;
  field.resize(52, '\0');
  cfg.replace(size_t(ConfigSettings::kLogFileName), field.size(), field);
  return cfg;
}

// A small whole installation: parameter file, eight users at a record
// length of 480 (four of them to purge), descriptions, a purged-users file
// at 460 (so a purge widens it), a message area with its last-read file,
// the last caller of node 1, a description source and TAV.CFG naming
// TAV.LOG (not there yet).
void WriteTemplate(const std::string& dir) {
  std::filesystem::create_directories(dir);
  fixture::InstallSpec spec;
  spec.hostDir = "";
  spec.recordLength = kRecordLength;
  spec.users = Members(dir + "/USER.EXT");
  spec.areas = {{"MSG\\GENERAL", 1, 20}};
  spec.writeLastUser = true;
  fixture::WriteInstallation(dir, spec);
  UserRecord earlier = fixture::MakeUser("Earlier Purged", 460);
  earlier.SetStatus(1);
  fixture::WriteUserFile(dir + "/USER.PRG", {earlier}, 460);
  fixture::WriteBytes(dir + "/TAV.CFG", ConfigWithLog("TAV.LOG"));
  fixture::WriteTextLines(dir + "/DESC.TXT", {kDescriptionText, ""});
}

// --- the two worlds ---------------------------------------------------------

struct World {
  const char* name;
  bool rootRuns;      // root runs tav; else the operator's account does
  Account owner;      // owns the installation
  Account attacker;   // may write every directory of it
  Account reader;     // may look into the directories, not read the user file
  uint32_t dirMode, fileMode;
  Account victimOwner;
};

const World kWorlds[] = {
    {"AsRoot", true, attack::kBbsAccount, attack::kBbsAccount, attack::kOutsider, 0755, 0644,
     kRoot},
    {"SharedDirectory", false,
     Account{attack::kOperator.uid, attack::kSharedGroup, {attack::kSharedGroup}},
     attack::kIntruder, attack::kIntruder, 02770, 0660, attack::kOperator},
};

void PrintTo(const World& w, std::ostream* os) { *os << w.name; }

void ApplyModes(const std::string& dir, uint32_t dirMode, uint32_t fileMode) {
  ::chmod(dir.c_str(), mode_t(dirMode));
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    ::chmod(e.path().c_str(), mode_t(e.is_directory() ? dirMode : fileMode));
}

enum class Op { kInteractive, kPurge, kSort, kDescribe };
const char* NameOf(Op run) {
  switch (run) {
    case Op::kInteractive: return "interactive start";
    case Op::kPurge: return "/p";
    case Op::kSort: return "/sL";
    case Op::kDescribe: return "/a01 DESC.TXT";
  }
  return "?";
}
std::vector<std::string> ArgsOf(Op run) {
  switch (run) {
    case Op::kInteractive: return {};
    case Op::kPurge: return {"/p"};
    case Op::kSort: return {"/sL"};
    case Op::kDescribe: return {"/a01", "DESC.TXT"};
  }
  return {};
}

// How a run may stop without doing its job when it finds a name swapped
// under it: a failure, or the refusal of a file that changed meanwhile.
const char* const kStopTexts[] = {
    "error code = P",
    " User file changed!  Purge Later...",
    "Active File Found!  Sort/Save Later...",
};

std::vector<std::string> NamesOfRecords(const std::string& path) {
  std::vector<std::string> names;
  for (const UserRecord& r : fixture::ReadUserFile(path, kRecordLength)) {
    std::string n = r.Raw(0, UserRecord::kNameWidth);
    n.resize(n.find('\0') == std::string::npos ? n.size() : n.find('\0'));
    names.push_back(n);
  }
  return names;
}

class Attacks : public testing::TestWithParam<World> {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0 || !attack::IdsTaken().empty()) return;
    for (const World& w : kWorlds) {
      auto dir = std::make_unique<fixture::TempDir>();
      ::chmod(dir->path().c_str(), 0755);
      const std::string t = *dir / "inst";
      WriteTemplate(t);
      ApplyModes(t, w.dirMode, w.fileMode);
      attack::ChownTree(t, w.owner.uid, w.owner.gid);
      Templates()[w.name] = std::move(dir);
    }
  }
  static void TearDownTestSuite() { Templates().clear(); }
  static std::map<std::string, std::unique_ptr<fixture::TempDir>>& Templates() {
    static std::map<std::string, std::unique_ptr<fixture::TempDir>> t;
    return t;
  }

  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the attacks need root: the files belong to other accounts";
    if (const std::string taken = attack::IdsTaken(); !taken.empty())
      GTEST_SKIP() << "the test accounts' ids are in use here:" << taken;
    w = GetParam();
    ::chmod(work_.path().c_str(), 0755);
    char name[] = "/tmp/tav-victim-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    victimDir = name;
    ASSERT_EQ(::chown(name, w.victimOwner.uid, w.victimOwner.gid), 0);
    victim = victimDir + "/secret";
    ResetVictim();
  }
  // A one-record user file, so that even a read as a user file succeeds.
  void ResetVictim() {
    fixture::WriteUserFile(victim, {fixture::MakeUser("Victim Record Holder", 460)}, 460);
    Own(victim, w.victimOwner, 0600);
  }
  void TearDown() override {
    if (!victimDir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(victimDir, ec);
    }
  }

  static void Own(const std::string& path, const Account& a, uint32_t mode) {
    ASSERT_EQ(::chown(path.c_str(), a.uid, a.gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode_t(mode)), 0) << path;
  }

  // A fresh copy of the world's installation.
  std::string Fresh() {
    const std::string dir = work_ / ("inst" + std::to_string(++copies_));
    attack::CopyTree(Templates().at(w.name)->path() + "/inst", dir);
    return dir;
  }
  void Discard(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  RunResult Tav(const std::string& inst, Op run, std::optional<uint32_t> umask = 022) {
    fixture::ChildIds ids = w.rootRuns ? fixture::ChildIds{} : attack::kOperator.Ids();
    ids.umask = umask;
    return fixture::RunBinaryAs(ids, TAV_BINARY, ArgsOf(run), inst);
  }

  // Everything the attacks aim at, as it stands now.
  struct Snapshot {
    std::map<std::string, FileState> victimFiles;
    std::vector<std::string> victimNames, setIdHere, setIdThere;
    std::map<std::string, bool> linkAt;  // installation names: a link?
  };
  Snapshot Take(const std::string& inst) const {
    Snapshot s;
    s.victimNames = attack::NamesIn(victimDir);
    for (const std::string& n : s.victimNames) s.victimFiles[n] = StateOf(victimDir + "/" + n);
    s.setIdHere = attack::SetIdFiles(inst);
    s.setIdThere = attack::SetIdFiles(victimDir);
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst))
      s.linkAt[e.path().lexically_relative(inst).string()] = e.is_symlink();
    return s;
  }
  // What the attack achieved, one line each; `linkNames` are the names the
  // attacker gave its links (anything else that became a link, tav put there).
  std::vector<std::string> Damage(const Snapshot& before, const std::string& inst,
                                  const std::set<std::string>& linkNames = {}) const {
    std::vector<std::string> d;
    const Snapshot now = Take(inst);
    for (const auto& [name, was] : before.victimFiles) {
      const FileState is = StateOf(victimDir + "/" + name);
      if (!(is == was))
        d.push_back(victimDir + "/" + name + " was " + attack::Describe(was) + ", now " +
                    attack::Describe(is) + (is.bytes != was.bytes ? " (other bytes)" : ""));
    }
    for (const std::string& n : now.victimNames)
      if (!before.victimFiles.count(n)) d.push_back("created in the victim's directory: " + n);
    for (const std::string& n : now.setIdHere)
      if (std::find(before.setIdHere.begin(), before.setIdHere.end(), n) == before.setIdHere.end())
        d.push_back("a set-id file in the installation: " + n);
    for (const std::string& n : now.setIdThere)
      if (std::find(before.setIdThere.begin(), before.setIdThere.end(), n) == before.setIdThere.end())
        d.push_back("a set-id file in the victim's directory: " + n);
    for (const auto& [name, isLink] : now.linkAt)
      if (isLink && !linkNames.count(name))
        d.push_back(name + " is now a link (" + StateOf(inst + "/" + name).target + ")");
    return d;
  }

  // Empty when the run did its job on the real files or stopped as a
  // swapped name makes it stop (with `anyRefusal`, refused in any way
  // without a crash); else what is wrong.
  std::string Outcome(Op run, const RunResult& r, const std::string& inst,
                      bool anyRefusal = false) const {
    // The banner and the list aside: the last lines say how it ended.
    std::string tail = r.out;
    for (size_t lines = 0, at = tail.size(); at > 0; --at)
      if (tail[at - 1] == '\n' && ++lines == 6) {
        tail.erase(0, at);
        break;
      }
    const std::string shown = std::string(NameOf(run)) + " ended with " +
                              std::to_string(r.exitCode) + ":\n" + tail + r.err;
    if (run == Op::kInteractive)
      return r.exitCode == 1 && r.out.find("The record screen needs a terminal") != std::string::npos
                 ? ""
                 : shown;
    if (r.exitCode < 0 || r.exitCode > 2) return shown;
    // (A purge that refuses still ends with 0.)
    for (const char* t : kStopTexts)
      if (r.out.find(t) != std::string::npos) return "";
    if (r.exitCode != 0) return anyRefusal ? "" : shown;
    const std::string user = inst + "/USER.BBS";
    if (StateOf(user).link) return shown + "\n(USER.BBS is a link)";
    std::vector<std::string> names = NamesOfRecords(user);
    std::vector<std::string> all;
    for (const Member& m : kMembers) all.push_back(m.name);
    if (run == Op::kPurge) {
      std::vector<std::string> kept;
      for (const Member& m : kMembers)
        if (!m.purged) kept.push_back(m.name);
      if (names != kept || r.out.find("Purged " + std::to_string(kPurgedCount) + " user(s).") ==
                               std::string::npos)
        return shown + "\n(not the purged file)";
    } else if (run == Op::kSort) {
      std::sort(names.begin(), names.end());
      std::sort(all.begin(), all.end());
      if (names != all || r.out.find("Finished!") == std::string::npos)
        return shown + "\n(not the sorted file)";
    } else if (run == Op::kDescribe) {
      const std::vector<UserRecord> caller = fixture::ReadUserFile(inst + "/LASTUS01.BBS", kRecordLength);
      const std::string ext = fixture::ReadWholeFile(inst + "/USER.EXT");
      const int32_t at = caller.empty() ? 0 : caller[0].ExtOffset();
      if (at <= 0 || size_t(at) + 4 > ext.size() ||
          ext.compare(size_t(at) + 4, sizeof kDescriptionText - 1, kDescriptionText) != 0)
        return shown + "\n(no description stored)";
    }
    return "";
  }

  // One attack on a fresh installation: `prepare` plants, `attacker`
  // (when given) runs beside tav. The attacker's reports come back.
  struct Round {
    std::vector<std::string> damage;
    std::string outcome, reported;
  };
  using Body = std::function<void(const std::function<void()>&, const Attacker::Report&)>;
  // `linkNames`: the names the attacker gives its links; `anyRefusal` as
  // for Outcome; `as`: the attacker when not the world's.
  Round Attack(Op run, const std::function<void(const std::string&)>& prepare,
               const std::function<Body(const std::string&)>& attacker = {},
               const std::set<std::string>& linkNames = {}, bool anyRefusal = false,
               std::optional<Account> as = {}) {
    const std::string inst = Fresh();
    ResetVictim();
    prepare(inst);
    const Snapshot before = Take(inst);
    Round round;
    RunResult r;
    if (attacker) {
      Attacker a(as ? *as : w.attacker, attacker(inst));
      r = Tav(inst, run);
      round.reported = a.Stop();
    } else {
      r = Tav(inst, run);
    }
    round.damage = Damage(before, inst, linkNames);
    round.outcome = Outcome(run, r, inst, anyRefusal);
    Discard(inst);
    return round;
  }

  static std::string Lines(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += "  " + l + "\n";
    return s;
  }

  World w;
  fixture::TempDir work_;
  int copies_ = 0;
  std::string victimDir, victim;
};

// A repair takes a new description file left by a stopped purge for
// finished: one that is the attacker's link must never be renamed into
// place, given the description file's owner or written through.
TEST_P(Attacks, ALeftoverTemporaryThatIsALinkIsNeverUsed) {
  for (Op run : {Op::kInteractive, Op::kPurge, Op::kSort, Op::kDescribe}) {
    const Round r = Attack(run, [&](const std::string& inst) {
      attack::PlantLink(inst + "/USER.E$$", victim, w.attacker);
    }, {}, {"USER.E$$"});
    EXPECT_TRUE(r.damage.empty()) << NameOf(run) << ":\n" << Lines(r.damage);
    EXPECT_EQ(r.outcome, "") << NameOf(run);
  }
}

// The attacker renames its link over a temporary the moment tav creates it:
// tav must not give the link's target the user file's owner and mode, write
// through it or put it in place of the file it replaces.
TEST_P(Attacks, ATemporarySwappedForALinkIsNeverFollowed) {
  struct Case {
    const char* temporary;
    Op run;
  };
  const Case cases[] = {
      {"USER.U$$", Op::kPurge},
      {"USER.U$$", Op::kSort},
      {"USER.P$$", Op::kPurge},  // the purged-users file widened to 480
      {"USER.E$$", Op::kPurge},
  };
  for (const Case& c : cases) {
    int swaps = 0;
    for (int loop = 0; loop < kRaceLoops; ++loop) {
      const Round r = Attack(
          c.run,
          [&](const std::string& inst) { attack::PlantLink(inst + "/.link", victim, w.attacker); },
          [&](const std::string& inst) -> Body {
            return [inst, &c](const auto& ready, const auto& report) {
              attack::SwapWhenCreated(inst, c.temporary, {{".link", c.temporary}}, ready, report);
            };
          },
          {".link", c.temporary});
      swaps += r.reported == "S";
      if (!r.damage.empty() || !r.outcome.empty()) {
        ADD_FAILURE() << c.temporary << " during " << NameOf(c.run) << ", round " << loop
                      << ":\n" << Lines(r.damage) << r.outcome;
        break;
      }
    }
    // Without a single swap the rounds proved nothing.
    EXPECT_GT(swaps, 0) << c.temporary << " during " << NameOf(c.run);
  }
}

// The user file swapped for a link to a set-uid program of the victim's,
// with its length and time made to match, so the last look before the
// replace sees no change; as root the temporary is swapped for the
// attacker's own program too. No set-id file may come of it.
TEST_P(Attacks, AUserFileSwappedForASetIdProgramMakesNoSetIdFile) {
  const std::string program = victimDir + "/setid-true";
  std::filesystem::copy_file("/bin/true", program);
  Own(program, w.victimOwner, 04755);
  struct stat prog;
  ASSERT_EQ(::stat(program.c_str(), &prog), 0);
  for (Op run : {Op::kPurge, Op::kSort}) {
    int swaps = 0;
    for (int loop = 0; loop < kRaceLoops; ++loop) {
      std::vector<attack::Rename> renames = {{".user", "USER.BBS"}};
      if (w.rootRuns) renames.push_back({".payload", "USER.U$$"});
      const Round r = Attack(
          run,
          [&](const std::string& inst) {
            const std::string user = inst + "/USER.BBS";
            std::filesystem::resize_file(user, uintmax_t(prog.st_size));
            const timespec times[2] = {prog.st_atim, prog.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, user.c_str(), times, 0), 0);
            attack::PlantLink(inst + "/.user", program, w.attacker);
            if (!w.rootRuns) return;
            const std::string payload = inst + "/.payload";
            std::filesystem::copy_file("/bin/true", payload);
            Own(payload, w.attacker, 0755);
          },
          [&](const std::string& inst) -> Body {
            return [inst, renames](const auto& ready, const auto& report) {
              attack::SwapWhenCreated(inst, "USER.U$$", renames, ready, report);
            };
          },
          {".user", "USER.BBS", "USER.BAK", "USER.U$$"});
      swaps += r.reported == "S";
      if (!r.damage.empty()) {
        ADD_FAILURE() << NameOf(run) << ", round " << loop << ":\n" << Lines(r.damage);
        break;
      }
    }
    EXPECT_GT(swaps, 0) << NameOf(run);
  }
}

// The purged-users file as a link to a copy of the password file, and a
// user to purge whose name is an account line.
TEST_P(Attacks, APurgedUsersFileThatIsALinkIsNeverAppendedTo) {
  const std::string passwd = victimDir + "/passwd";
  std::filesystem::copy_file("/etc/passwd", passwd);
  Own(passwd, w.victimOwner, 0644);
  const Round r = Attack(Op::kPurge, [&](const std::string& inst) {
    attack::PlantLink(inst + "/USER.PRG", passwd, w.attacker);
  }, {}, {"USER.PRG"}, true);
  EXPECT_TRUE(r.damage.empty()) << Lines(r.damage);
  EXPECT_EQ(r.outcome, "");
}

// The log is where TAV.CFG says, and the BBS's account can edit TAV.CFG
// and plant the name: no file may appear in the victim's directory.
TEST_P(Attacks, TheLogNeverLandsInAnotherAccountsDirectory) {
  struct Case {
    const char* what;
    std::string logName;  // in TAV.CFG
    const char* link;     // planted under this name, to the new file
    std::string target;   // the file that must not appear
  };
  std::vector<Case> cases = {
      {"TAV.LOG is a link", "TAV.LOG", "TAV.LOG", victimDir + "/first.log"},
      {"the configured log is a link", "OTHER.LOG", "OTHER.LOG", victimDir + "/second.log"},
  };
  // The operator's own directory is the operator's to write: only a root
  // run has a directory there the log must not reach.
  if (w.rootRuns)
    cases.push_back({"the configured log lies there", victimDir + "/third.log", nullptr,
                     victimDir + "/third.log"});
  for (const Case& c : cases) {
    const Round r = Attack(Op::kPurge, [&](const std::string& inst) {
      const std::string cfg = inst + "/TAV.CFG";
      fixture::WriteBytes(cfg, ConfigWithLog(c.logName));
      if (c.link) attack::PlantLink(inst + "/" + c.link, c.target, w.attacker);
    }, {}, {c.link ? c.link : ""}, true);
    EXPECT_TRUE(r.damage.empty()) << c.what << ":\n" << Lines(r.damage);
    EXPECT_EQ(r.outcome, "") << c.what;
  }
}

// The clean-up after a purge zeroes the purged users' entries of every
// last-read file, at offsets the records' slots choose.
TEST_P(Attacks, ALastReadFileThatIsALinkIsNeverCleared) {
  const Round r = Attack(Op::kPurge, [&](const std::string& inst) {
    attack::PlantLink(inst + "/MSG/GENERAL/LASTREAD.BBS", victim, w.attacker);
  }, {}, {"MSG/GENERAL/LASTREAD.BBS"}, true);
  EXPECT_TRUE(r.damage.empty()) << Lines(r.damage);
  EXPECT_EQ(r.outcome, "");
}

// Description mode appends to the description file and writes the last
// caller's record.
TEST_P(Attacks, DescriptionModeNeverWritesThroughALink) {
  for (const char* name : {"USER.EXT", "LASTUS01.BBS"}) {
    const Round r = Attack(Op::kDescribe, [&](const std::string& inst) {
      attack::PlantLink(inst + "/" + name, victim, w.attacker);
    }, {}, {name}, true);
    EXPECT_TRUE(r.damage.empty()) << name << ":\n" << Lines(r.damage);
    EXPECT_EQ(r.outcome, "") << name;
  }
}

// A user file only its owner may read: no other account may read a
// temporary copy of it (or of the description or purged-users file) at any
// moment, least of all the moment it appears.
TEST_P(Attacks, TemporariesAreNeverReadableByOthers) {
  struct Case {
    Op run;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {Op::kPurge, {"USER.U$$", "USER.E$$", "USER.P$$"}},
      {Op::kSort, {"USER.U$$"}},
  };
  for (const Case& c : cases) {
    int seen = 0;
    for (int loop = 0; loop < kRaceLoops; ++loop) {
      const Round r = Attack(
          c.run,
          [&](const std::string& inst) {
            for (const char* f : {"USER.BBS", "USER.EXT", "USER.PRG"})
              ::chmod((inst + "/" + f).c_str(), 0600);
          },
          [&](const std::string& inst) -> Body {
            return [inst, &c](const auto& ready, const auto& report) {
              attack::ReadWhenCreated(inst, c.names, ready, report);
            };
          },
          {}, false, w.reader);
      seen += int(r.reported.size()) - int(std::count(r.reported.begin(), r.reported.end(), 'G'));
      if (r.reported.find('R') != std::string::npos || !r.outcome.empty()) {
        ADD_FAILURE() << NameOf(c.run) << ", round " << loop << ": "
                      << (r.outcome.empty() ? "a temporary was read (" + r.reported + ")" : r.outcome);
        break;
      }
    }
    EXPECT_GT(seen, 0) << NameOf(c.run) << ": no temporary was ever seen";
  }
}

// What tav creates for the BBS gets the user file's owner, group and
// permission bits (no set-id or execute bits), whatever the umask of the
// account that runs it.
TEST_P(Attacks, NewFilesTakeTheUserFilesOwnershipWhateverTheUmask) {
  struct Case {
    Op run;
    std::vector<std::string> created;
  };
  const Case cases[] = {
      {Op::kDescribe, {"USER.EXT"}},
      {Op::kPurge, {"TAV.LOG", "USER.PRG"}},
  };
  for (const Case& c : cases) {
    const std::string inst = Fresh();
    // Description mode writes for the last caller's file: it is the BBS's
    // alike.
    for (const char* f : {"USER.BBS", "LASTUS01.BBS"}) ::chmod((inst + "/" + f).c_str(), 0660);
    for (const std::string& f : c.created) std::filesystem::remove(inst + "/" + f);
    const RunResult r = Tav(inst, c.run, 077);
    ASSERT_EQ(Outcome(c.run, r, inst), "");
    for (const std::string& f : c.created) {
      const FileState s = StateOf(inst + "/" + f);
      FileState want = s;
      want.uid = w.owner.uid;
      want.gid = w.owner.gid;
      want.mode = 0660;
      EXPECT_EQ(attack::Describe(s), attack::Describe(want)) << f << " after " << NameOf(c.run);
    }
    Discard(inst);
  }
}

INSTANTIATE_TEST_SUITE_P(Worlds, Attacks, testing::ValuesIn(kWorlds),
                         [](const testing::TestParamInfo<World>& p) { return p.param.name; });

// The operator's own link: USER.BBS names a root-owned file elsewhere, in
// directories only root can write. It is purged and sorted in place: the
// link stays, the real file holds the result, and the temporary and the
// backup are made beside the real file.
TEST(OperatorsOwnLink, TheRealFileIsRewrittenAndTheLinkStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the files are root's";
  for (Op run : {Op::kPurge, Op::kSort}) {
    fixture::TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string inst = base / "inst", real = base / "real";
    WriteTemplate(inst);
    ApplyModes(inst, 0755, 0644);
    std::filesystem::create_directory(real);
    ::chmod(real.c_str(), 0755);
    std::filesystem::rename(inst + "/USER.BBS", real + "/USER.BBS");
    ASSERT_EQ(::symlink((real + "/USER.BBS").c_str(), (inst + "/USER.BBS").c_str()), 0);
    const std::string original = fixture::ReadWholeFile(real + "/USER.BBS");

    // Who made which name where.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int instWatch = ::inotify_add_watch(watch, inst.c_str(), IN_CREATE | IN_MOVED_TO);
    const int realWatch = ::inotify_add_watch(watch, real.c_str(), IN_CREATE | IN_MOVED_TO);
    ASSERT_GE(instWatch, 0);
    ASSERT_GE(realWatch, 0);
    const RunResult r = fixture::RunBinaryAs({}, TAV_BINARY, ArgsOf(run), inst);
    std::set<std::string> madeHere, madeThere;
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        if (e->len > 0) (e->wd == realWatch ? madeThere : madeHere).insert(e->name);
      }
    }
    ::close(watch);

    ASSERT_EQ(r.exitCode, 0) << NameOf(run) << ":\n" << r.out << r.err;
    const FileState link = StateOf(inst + "/USER.BBS");
    EXPECT_TRUE(link.link) << NameOf(run) << ": USER.BBS is " << attack::Describe(link);
    EXPECT_EQ(link.target, real + "/USER.BBS") << NameOf(run);
    std::vector<std::string> names = NamesOfRecords(real + "/USER.BBS");
    if (run == Op::kPurge) {
      EXPECT_EQ(names.size(), std::size(kMembers) - kPurgedCount) << NameOf(run);
    } else {
      EXPECT_TRUE(fixture::ReadWholeFile(real + "/USER.BBS") != original) << "not sorted";
      EXPECT_EQ(names.size(), std::size(kMembers)) << NameOf(run);
    }
    EXPECT_TRUE(fixture::ReadWholeFile(real + "/USER.BAK") == original)
        << NameOf(run) << ": no backup of the real file beside it";
    EXPECT_TRUE(madeThere.count("USER.U$$")) << NameOf(run) << ": no temporary beside the real file";
    for (const char* n : {"USER.U$$", "USER.BAK"})
      EXPECT_FALSE(madeHere.count(n)) << NameOf(run) << ": " << n << " made beside the link";
    EXPECT_FALSE(StateOf(inst + "/USER.BAK").exists) << NameOf(run);
  }
}

}  // namespace
}  // namespace tav
