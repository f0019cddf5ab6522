// The record screen while another run replaces the user file under it (a
// purge, a sorted save: a fresh file renamed over the old one) between two
// keys: an edit goes to the user it was made on, wherever that user stands
// now, or is not written at all; the view follows the new file.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/durable.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;

const std::string kEsc = "\x1b", kEnter = "\r";
const std::string kDown = key::Ext(key::kDown);

// Plays keys; an action in the script runs when the program next waits for a
// key, as another process working between two key strokes.
class ActingKeyboard : public Keyboard {
 public:
  void Push(const std::string& keyValue) { steps_.push_back({keyValue, {}}); }
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      if (key::IsExt(k) || k.size() == 1) {
        Push(k);
      } else {
        for (char c : k) Push(std::string(1, c));
      }
    }
  }
  void Then(std::function<void()> act) { steps_.push_back({"", std::move(act)}); }
  std::string Poll() override {
    while (!steps_.empty() && steps_.front().act) {
      std::function<void()> act = std::move(steps_.front().act);
      steps_.pop_front();
      act();
    }
    if (steps_.empty()) {
      if (++dry_ > 10'000) throw ScriptExhausted();
      return {};
    }
    dry_ = 0;
    std::string k = steps_.front().key;
    steps_.pop_front();
    return k;
  }
  bool KeyPending() override { return !steps_.empty(); }

 private:
  struct Step {
    std::string key;
    std::function<void()> act;
  };
  std::deque<Step> steps_;
  long dry_ = 0;
};

std::string NameOf(const UserRecord& r) {
  std::string s = TextForDisplay(r.Name());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Six users "User 1" ... "User 6" (record 0 of level 30, the others 10),
// the record screen on record `start`.
struct Session {
  explicit Session(int32_t start, int records = 6) : fx(2, records) {
    app.state() = fx.app.state();
    app.store.currentRecord = start;
    ReadRecord(app.store, start);
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
  }
  void Play() { EXPECT_THROW(CommandLoop(app), ScriptExhausted); }

  std::vector<UserRecord> Users() const { return fixture::ReadUserFile(fx.Path("USER.BBS")); }
  // Another run's whole-file rewrite: a new file renamed over the old one.
  void Replace(const std::vector<UserRecord>& users) {
    fixture::WriteUserFile(fx.Path("USER.NEW"), users);
    std::filesystem::rename(fx.Path("USER.NEW"), fx.Path("USER.BBS"));
  }
  // A purge elsewhere: the file without the users named.
  std::vector<UserRecord> Without(const std::vector<std::string>& names) const {
    std::vector<UserRecord> kept;
    for (const UserRecord& u : Users())
      if (std::find(names.begin(), names.end(), NameOf(u)) == names.end()) kept.push_back(u);
    return kept;
  }
  std::string Header() const { return fx.Utf8(2, 56, 21); }
  std::string ShownName() const { return fx.Utf8(4, 3, 6); }
  std::string Message() const { return cp437::ToUtf8(fx.con.Text(19, 4, 52)); }

  ScreenFixture fx;
  ActingKeyboard kb;
  App app{fx.con, kb, fx.clock, fx.out};
};

// The operator edits "User 4" (record 3); another run purges "User 2" and
// the user's call count changes in the new file; then the key that writes
// the edit back. The edit lands on "User 4", now record 2, onto the record
// as the new file holds it; every other record stays as the other run wrote
// it, and the session shows "User 4" at its new position.
TEST(ReplacedUserFile, AnEditGoesToItsUserAtItsNewPosition) {
  struct Edit {
    const char* what;
    std::vector<std::string> keys;
    std::function<bool(const UserRecord&)> done;
  };
  const std::vector<Edit> edits = {
      {"D", {"D"}, [](const UserRecord& r) { return r.Status() == 1; }},
      {"P", {"P"}, [](const UserRecord& r) { return r.Status() == 2; }},
      {"class Sysop", {"A", "S"}, [](const UserRecord& r) { return r.Priv() == 100; }},
      {"City in the field editor",
       {"E", kDown, kEnter, key::Ext(key::kCtrlEnd), "Kiel", kEnter, kEsc},
       [](const UserRecord& r) {
         return NameOf(r) == "User 4" && r.City() == StoreText("Kiel", 36);
       }},
      {"Alt-A",
       {key::Ext(key::AltScanFor('A'))},
       [](const UserRecord& r) { return r.Keys() != ScreenFixture::MakeRecord(3).Keys(); }},
  };
  struct Trigger {
    const char* what;
    std::vector<std::string> keys;
  };
  const std::vector<Trigger> triggers = {
      {"Down", {kDown}},          {"J", {"J"}},
      {"Goto", {"G1", kEnter}},   {"Esc (menu bar)", {kEsc}},
      {"user list", {"I", kEsc}}, {"search", {"S", kEsc}},
  };
  for (const Edit& e : edits) {
    for (const Trigger& t : triggers) {
      SCOPED_TRACE(std::string(e.what) + ", then " + t.what);
      Session s(3);
      s.kb.Keys(e.keys);
      std::vector<UserRecord> written;
      s.kb.Then([&] {
        written = s.Without({"User 2"});
        written[2].SetCallTot(4242);  // the user called in meanwhile
        s.Replace(written);
      });
      s.kb.Keys(t.keys);
      s.Play();

      const std::vector<UserRecord> now = s.Users();
      ASSERT_EQ(now.size(), 5u);
      EXPECT_TRUE(e.done(now[2])) << "the edit is on " << NameOf(now[2]);
      EXPECT_EQ(NameOf(now[2]), "User 4");
      EXPECT_EQ(now[2].CallTot(), 4242);
      for (size_t i = 0; i < now.size(); ++i) {
        if (i == 2) continue;
        EXPECT_EQ(now[i].bytes, written[i].bytes) << "record " << i;
      }
      EXPECT_EQ(s.app.store.currentRecord, 2);
      EXPECT_EQ(s.app.store.highestRecord, 4);
      EXPECT_FALSE(s.app.store.recordModified);
      EXPECT_EQ(s.ShownName(), "User 4");
      EXPECT_EQ(s.Header(), "Record     3 of     5");
    }
  }
}

// No record of the new file is that user (purged by the other run), or two
// are: nothing is written, the session says so and shows the file as it is
// now at the current position.
TEST(ReplacedUserFile, AnEditOfAUserNotInTheFileOnceIsNotSaved) {
  struct Case {
    const char* what;
    std::function<std::vector<UserRecord>(const Session&)> other;
  } cases[] = {
      {"purged",
       [](const Session& s) {
         return s.Without({"User 2", "User 4"});
       }},
      {"in twice",
       [](const Session& s) {
         std::vector<UserRecord> users = s.Users();
         users.push_back(users[3]);
         users.erase(users.begin() + 1);
         return users;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(3);
    s.kb.Keys({"D"});
    s.kb.Then([&] { s.Replace(c.other(s)); });
    std::string before, message;
    s.kb.Then([&] { before = fixture::ReadBytes(s.fx.Path("USER.BBS")); });
    s.kb.Push(kDown);
    s.kb.Then([&] { message = s.Message(); });  // the box waits for a key
    s.kb.Push("x");
    s.Play();

    EXPECT_EQ(message,
              cp437::ToUtf8(FitMessage("Record not saved: the user was moved or purged!")));
    EXPECT_EQ(s.fx.con.Bells(), 1);
    EXPECT_EQ(fixture::ReadBytes(s.fx.Path("USER.BBS")), before) << "nothing written";
    EXPECT_FALSE(s.app.store.recordModified);
    const std::vector<UserRecord> now = s.Users();
    EXPECT_EQ(s.app.store.highestRecord, int32_t(now.size()) - 1);
    EXPECT_EQ(s.app.store.currentRecord, 3);
    EXPECT_EQ(s.app.store.rec.bytes, now[3].bytes);
    EXPECT_EQ(s.ShownName(), NameOf(now[3]));
    EXPECT_EQ(s.Header(), "Record     4 of     " + std::to_string(now.size()));
    EXPECT_EQ(s.Message().find("moved"), std::string::npos) << "the box has gone";
  }
}

// A sorted view names records of the file it was built on: after another
// run's sort the view is file order again, and the count is the new file's.
TEST(ReplacedUserFile, ASortedViewEndsWhenTheFileIsReplaced) {
  Session s(0);
  s.app.store.sortPrimary = 1;
  s.app.store.sortOrder = {5, 4, 3, 2, 1, 0};
  s.kb.Then([&] {
    std::vector<UserRecord> users = s.Without({"User 3"});
    std::reverse(users.begin(), users.end());
    s.Replace(users);  // "User 6", "User 5", "User 4", "User 2", "User 1"
  });
  s.kb.Push(kDown);
  s.Play();
  EXPECT_EQ(s.app.store.sortPrimary, 0);
  EXPECT_TRUE(s.app.store.sortOrder.empty());
  EXPECT_EQ(s.app.store.highestRecord, 4);
  EXPECT_EQ(s.app.store.currentRecord, 1);
  EXPECT_EQ(s.ShownName(), "User 5");
  EXPECT_EQ(s.Header(), "Record     2 of     5");
}

// A description entry appended before another run's purge: the purge
// compacted the description file without it (no record on disk pointed at
// it yet), so the write-back appends it anew to the current file. After a
// rewrite of the user file alone (a sorted save) the entry still stands.
TEST(ReplacedUserFile, ADescriptionEntryOutlivesAPurgeOfTheDescriptionFile) {
  for (bool purge : {true, false}) {
    SCOPED_TRACE(purge ? "purge" : "sorted save");
    Session s(3);
    const std::string ext = s.fx.Path("USER.EXT");
    s.kb.Keys({"E", key::Ext(key::kEnd), kEnter, "Hello", kEnter, kEnter, kEsc});
    std::string extBefore;
    s.kb.Then([&] {
      if (purge) {
        fixture::AppendDescriptionEntry(s.fx.Path("USER.NEX"), 9, "Somebody else's text");
        std::filesystem::rename(s.fx.Path("USER.NEX"), ext);
      }
      extBefore = fixture::ReadBytes(ext);
      s.Replace(purge ? s.Without({"User 2"}) : s.Users());
    });
    s.kb.Push(kDown);
    s.Play();

    const UserRecord u = s.Users()[purge ? 2 : 3];
    ASSERT_EQ(NameOf(u), "User 4");
    UserStore copy = s.app.store;
    copy.rec = u;
    EXPECT_EQ(LoadDescription(copy), "Hello");
    const std::string extNow = fixture::ReadBytes(ext);
    if (purge) {
      EXPECT_EQ(extNow.substr(0, extBefore.size()), extBefore);
      EXPECT_EQ(u.ExtOffset(), int32_t(extBefore.size())) << "appended to the current file";
    } else {
      EXPECT_EQ(extNow, extBefore) << "no second entry";
    }
    EXPECT_EQ(s.fx.Utf8(18, 3, 5), "Hello");
  }
}

// The record that points at a new description entry is written under the
// whole-file lock; while another run holds it past the wait, nothing is
// written and the session says so.
TEST(ReplacedUserFile, ANewDescriptionEntryWaitsForTheLockOfAWholeFileRun) {
  Session s(3);
  s.app.store.lockWaitMs = 100;
  const std::string userFile = s.app.store.base + ".BBS";
  s.kb.Keys({"E", key::Ext(key::kEnd), kEnter, "Hello", kEnter, kEnter, kEsc});
  std::optional<fs::WholeFileLock> other;
  std::string before, message;
  s.kb.Then([&] {
    other = fs::WholeFileLock::TryTake(userFile);
    before = fixture::ReadBytes(s.fx.Path("USER.BBS"));
  });
  s.kb.Push(kDown);
  s.kb.Then([&] { message = s.Message(); });
  s.kb.Push("x");
  s.Play();
  ASSERT_TRUE(other);
  EXPECT_EQ(message,
            cp437::ToUtf8(FitMessage("  TAV is busy with " + userFile + ".  Try later...")));
  EXPECT_EQ(fixture::ReadBytes(s.fx.Path("USER.BBS")), before);
  EXPECT_FALSE(s.app.store.recordModified);
  EXPECT_EQ(s.app.store.currentRecord, 3);
  EXPECT_EQ(s.Users()[3].ExtOffset(), 0);
}

// The write-back when a signal ends the session, or any other caller of
// WriteIfModified, finds the user the same way as a key does.
TEST(ReplacedUserFile, TheWriteBackItselfFollowsTheUser) {
  Session s(4);
  s.app.store.rec.SetNulls(9);
  s.app.store.recordModified = true;
  s.Replace(s.Without({"User 1"}));
  EXPECT_EQ(WriteIfModified(s.app.store), WriteBack::kFollowed);
  const std::vector<UserRecord> now = s.Users();
  EXPECT_EQ(NameOf(now[3]), "User 5");
  EXPECT_EQ(now[3].Nulls(), 9);
  EXPECT_EQ(now[4].Nulls(), 0);
  EXPECT_EQ(s.app.store.currentRecord, 3);
}

}  // namespace
}  // namespace tav
