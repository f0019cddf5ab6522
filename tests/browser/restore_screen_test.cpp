// Restore mode through the real command loop and the File pull-down:
// entering it on the purged-users file, tagging, and leaving it with or
// without the move of the tagged users back into the user file.
#include "browser/restore_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/menu_probe.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/durable.h"
#include "platform/keyboard.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/user_store.h"

namespace tav::test {
namespace {

const std::string kCtrlR = "\x12", kEsc = "\x1b", kEnter = "\r", kSpace = " ";
constexpr uint8_t kPurgedPad = 0xC6;
constexpr uint8_t kUserPad = 0xB5;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string Trimmed(const std::string& raw) {
  std::string s = TextForDisplay(raw);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> Names(const std::vector<UserRecord>& recs) {
  std::vector<std::string> out;
  for (const UserRecord& r : recs) out.push_back(Trimmed(r.Name()));
  return out;
}

// Five users in USER.BBS ("User 1" ... "User 5", last-read slots 0, 1, 2, 4,
// 5), and the record screen's App driven by a keyboard that photographs the
// screen whenever it hands out a key. The system path is the directory, so
// an ACTIVE*.BBS there shows a node on line.
class RestoreModeTest : public ::testing::Test {
 protected:
  explicit RestoreModeTest(int userLength = 460) : p(2, 0), userLength_(userLength) {
    // The 3-second boxes and the end of each script pass at once.
    p.fx.clock.jumpsToDeadlines = true;
    std::vector<UserRecord> users;
    const uint16_t slots[] = {0, 1, 2, 4, 5};
    for (int i = 0; i < 5; ++i) {
      UserRecord r = fixture::MakeUser("User " + std::to_string(i + 1), userLength);
      r.SetLastReadSlot(slots[i]);
      users.push_back(r);
    }
    fixture::WriteUserFile(UserFile(), users, userLength, "", kUserPad);
    p.fx.app.host.systemPath = cp437::FromUtf8(p.fx.dir + "/");
    p.Sync();
    store().recordLength = userLength;
    store().highestRecord = 4;
  }

  UserStore& store() { return p.app.store; }
  std::string UserFile() const { return p.fx.Path("USER.BBS"); }
  std::string Purged() const { return p.fx.Path("USER.PRG"); }
  const Console& Screen() const { return p.fx.con; }
  std::string At(int row, int col, int len) const { return U8(Screen(), row, col, len); }

  // "Purged 1", "Purged 2", ... with the statuses given (every purged user
  // has Status 1 unless tagged) and last-read slots 100, 101, ...
  void WritePurged(const std::vector<int16_t>& statuses, int length = 460) {
    std::vector<UserRecord> recs;
    for (size_t i = 0; i < statuses.size(); ++i) {
      UserRecord r = fixture::MakeUser("Purged " + std::to_string(i + 1), length);
      r.SetStatus(statuses[i]);
      r.SetLastReadSlot(uint16_t(100 + i));
      recs.push_back(r);
    }
    fixture::WriteUserFile(Purged(), recs, length, "", kPurgedPad);
  }

  // Makes user record n current, paints the record screen and plays the
  // keys through the command loop until they run out.
  void StartAt(int32_t n) {
    store().currentRecord = n;
    ReadRecord(store(), n);
    PaintRecordScreen(p.app, Region::kAll);
    PaintRecordValues(p.app, Region::kAll);
  }
  void Play(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) p.kb.Push(k);
    EXPECT_THROW(CommandLoop(p.app), ScriptExhausted);
  }
  // The key after the last one played: the screen at that moment.
  const Console& ShotAfter() const { return p.kb.shots.back(); }

  std::vector<UserRecord> UserRecords() const {
    return fixture::ReadUserFile(UserFile(), userLength_);
  }

  void ExpectBackInTheUserFileAt(int32_t n, const std::string& name) {
    EXPECT_FALSE(store().restoreMode);
    EXPECT_EQ(store().userPath, store().base + ".BBS");
    EXPECT_EQ(store().currentRecord, n);
    EXPECT_EQ(At(4, 3, 36), name + std::string(36 - name.size(), ' '));
    EXPECT_NE(At(19, 3, 9), "│       R") << "the banner has gone";
    EXPECT_EQ(Screen().Fg(22, 3), p.app.colors.legendHotFg) << "the legend is no longer greyed";
    EXPECT_FALSE(p.app.browser.legendGreyed);
  }

  ProbeFixture p;
  int userLength_;
};

TEST_F(RestoreModeTest, CtrlRShowsThePurgedUsersWithTheBannerAndCountsTheTagsLeftThere) {
  WritePurged({1, 4, 1, 4, 5});
  StartAt(3);
  store().rec.SetCallTot(4321);  // an unsaved edit on the user record
  store().recordModified = true;
  Play({kCtrlR, kEnter});
  EXPECT_EQ(UserRecords()[3].CallTot(), 4321) << "the edit was written first";
  EXPECT_TRUE(store().restoreMode);
  EXPECT_EQ(store().userPath, store().base + ".PRG");
  EXPECT_EQ(store().tagCount, 2) << "only Status 4 counts as a tag";
  EXPECT_EQ(store().currentRecord, 0);
  EXPECT_EQ(store().highestRecord, 4);
  EXPECT_EQ(At(2, 56, 21), "Record     1 of     5");
  EXPECT_EQ(At(4, 3, 8), "Purged 1");
  EXPECT_EQ(At(19, 3, 55), "│       RESTORE USER MODE!  Space toggles tags.       │");
  const ColorScheme& c = p.app.colors;
  EXPECT_EQ(Screen().Fg(22, 3), c.greyedFg);
  EXPECT_EQ(Screen().Bg(22, 3), c.greyedBg);
  EXPECT_EQ(Screen().Fg(22, 39), c.legendHotFg) << "Goto still works";
  EXPECT_EQ(At(13, 47, 11), "  CallTot: ") << "nothing is left of the box";
}

TEST_F(RestoreModeTest, DeclinedFromTheFilePullDownLeavesEverythingAndTheMenuOpen) {
  WritePurged({1, 4});
  StartAt(2);
  for (const std::string& answer : {std::string("N"), std::string("n"), kEsc}) {
    const size_t shot = p.kb.shots.size();
    // Esc opens the menu bar, F the File pull-down, R its Restore row.
    Play({kEsc, "F", "R", answer, kEsc, kEsc});
    EXPECT_EQ(U8(p.Shot(shot + 3), 14, 31, 23), "  Restore User(s)?  Y  ");
    EXPECT_EQ(U8(p.Shot(shot + 4), 7, 37, 16), " Restore a User ") << "the pull-down stays";
    EXPECT_FALSE(store().restoreMode);
    EXPECT_EQ(store().userPath, store().base + ".BBS");
    EXPECT_EQ(store().currentRecord, 2);
    EXPECT_EQ(At(4, 3, 6), "User 3");
  }
}

// A purged-users file with nothing to browse: restore mode is not entered,
// the file is left as it is, and the message names what was wrong.
TEST_F(RestoreModeTest, MissingEmptyShortOrUnusablePurgedFilesAreRefused) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file
    std::string shown;                 // the start of the message, after its blanks
  };
  UserRecord narrow = fixture::MakeUser("Narrow", 460);
  narrow.SetRecLen20(22);
  UserRecord zero = fixture::MakeUser("Zero", 460);
  zero.SetRecLen20(0);
  UserRecord wide = fixture::MakeUser("Wide", 500);  // 460 of its 500 bytes
  auto image = [](const UserRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "USER.PRG file not found!"},
      {"empty", "", "USER.PRG file not found!"},
      {"shorter than one record", std::string(100, 'x'), "USER.PRG file not found!"},
      {"shorter than its own record length", image(wide), "USER.PRG file not found!"},
      // Whole in the box, naming the purged-users file.
      {"record length 440", image(narrow) + image(narrow),
       "Bad record length 440 in purged users file USER.PRG"},
      {"record length 0", image(zero), "Bad record length 0 in purged users file USER.PRG"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(Purged());
    if (k.bytes) fixture::WriteBytes(Purged(), *k.bytes);
    StartAt(1);
    const int bells = Screen().Bells();
    const size_t shot = p.kb.shots.size();
    Play({kCtrlR, "Y", "X"});  // X closes the message box
    const Console& box = p.Shot(shot + 2);
    EXPECT_EQ(U8(box, 14, 31, 23), " Reading Purged Users. ");
    EXPECT_EQ(box.Fg(14, 31), p.app.colors.brightWhite);
    EXPECT_EQ(box.Bg(14, 31), p.app.colors.barBg);
    const std::string message = U8(box, 19, 4, 52);
    EXPECT_NE(message.find(k.shown), std::string::npos) << message;
    EXPECT_EQ(Screen().Bells(), bells + 1);
    EXPECT_FALSE(store().restoreMode);
    EXPECT_EQ(store().userPath, store().base + ".BBS");
    EXPECT_EQ(store().currentRecord, 1);
    EXPECT_EQ(At(4, 3, 6), "User 2");
    EXPECT_EQ(At(13, 47, 11), "  CallTot: ") << "the boxes have gone";
    EXPECT_EQ(Exists(Purged()), k.bytes.has_value());
    if (k.bytes) {
      EXPECT_EQ(fixture::ReadBytes(Purged()), *k.bytes);
    }
  }
}

TEST_F(RestoreModeTest, TagsLeftWithoutMovingAreThereNextTime) {
  WritePurged({1, 1, 1});
  StartAt(4);
  Play({kCtrlR, kEnter, key::Ext(key::kDown), kSpace});
  EXPECT_EQ(At(4, 70, 9), " TAGGED! ");
  EXPECT_EQ(store().tagCount, 1);
  const size_t shot = p.kb.shots.size();
  Play({kEsc, "N"});
  EXPECT_EQ(U8(p.Shot(shot + 1), 14, 31, 23), " Move Tagged Users?  Y ");
  ExpectBackInTheUserFileAt(4, "User 5");
  EXPECT_EQ(UserRecords().size(), 5u) << "nothing moved";
  EXPECT_EQ(fixture::ReadUserFile(Purged())[1].Status(), 4);

  Play({kCtrlR, kEnter, key::Ext(key::kDown)});
  EXPECT_EQ(store().tagCount, 1);
  EXPECT_EQ(At(4, 70, 9), " TAGGED! ");
}

TEST_F(RestoreModeTest, EscWithNothingTaggedAsksNothing) {
  WritePurged({1, 1});
  StartAt(2);
  Play({kCtrlR, kEnter, kSpace, kSpace, kEsc});
  EXPECT_EQ(fixture::ReadUserFile(Purged())[0].Status(), 1) << "Space twice untags";
  ExpectBackInTheUserFileAt(2, "User 3");
  EXPECT_EQ(p.kb.Remaining(), 0u);
  EXPECT_EQ(store().highestRecord, 4);
}

// Another run rewrites the purged-users file while restore mode shows it: a
// purge widened it to 500-byte records, a restore took "Purged 1" out and
// another session tagged "Purged 3". Space on "Purged 2" tags that user, now
// record 0 at the new stride; the count is the new file's tags.
TEST_F(RestoreModeTest, ATagFollowsAPurgedUsersFileAnotherRunRewrote) {
  WritePurged({1, 1, 1});
  StartAt(0);
  Play({kCtrlR, kEnter, key::Ext(key::kDown)});
  ASSERT_EQ(At(4, 3, 8), "Purged 2");
  std::vector<UserRecord> wide = fixture::ReadUserFile(Purged());
  wide.erase(wide.begin());
  wide[1].SetStatus(4);
  for (UserRecord& r : wide) r.SetRecLen20(25);
  fixture::WriteUserFile(p.fx.Path("USER.NEW"), wide, 500, "", kPurgedPad);
  std::filesystem::rename(p.fx.Path("USER.NEW"), Purged());

  Play({kSpace});
  wide[0].SetStatus(4);
  fixture::WriteUserFile(p.fx.Path("USER.NEW"), wide, 500, "", kPurgedPad);
  EXPECT_EQ(fixture::ReadBytes(Purged()), fixture::ReadBytes(p.fx.Path("USER.NEW")));
  EXPECT_EQ(store().recordLength, 500);
  EXPECT_EQ(store().highestRecord, 1);
  EXPECT_EQ(store().tagCount, 2);
  EXPECT_EQ(store().currentRecord, 0);
  EXPECT_EQ(At(2, 56, 21), "Record     1 of     2");
  EXPECT_EQ(At(4, 3, 8), "Purged 2");
  EXPECT_EQ(At(4, 70, 9), " TAGGED! ");
}

// A tag for a user another run has restored meanwhile writes nothing.
TEST_F(RestoreModeTest, ATagForAUserNoLongerInThePurgedUsersFileWritesNothing) {
  WritePurged({1, 1, 1});
  StartAt(0);
  Play({kCtrlR, kEnter, key::Ext(key::kDown)});
  std::vector<UserRecord> left = fixture::ReadUserFile(Purged());
  left.erase(left.begin() + 1);
  left[1].SetStatus(4);
  fixture::WriteUserFile(p.fx.Path("USER.NEW"), left, 460, "", kPurgedPad);
  std::filesystem::rename(p.fx.Path("USER.NEW"), Purged());
  const std::string before = fixture::ReadBytes(Purged());

  const size_t shot = p.kb.shots.size();
  Play({kSpace, "x"});  // x closes the message box
  EXPECT_NE(U8(p.Shot(shot + 1), 19, 4, 52).find("Record not saved: the user was moved or purged!"),
            std::string::npos);
  EXPECT_EQ(fixture::ReadBytes(Purged()), before);
  EXPECT_EQ(store().tagCount, 1);
  EXPECT_EQ(store().currentRecord, 1);
  EXPECT_EQ(At(4, 3, 8), "Purged 3");
  EXPECT_EQ(At(4, 70, 9), " TAGGED! ");
  EXPECT_EQ(At(19, 3, 55), "│       RESTORE USER MODE!  Space toggles tags.       │");
}

// Status 5 shows as untagged, is not counted on entry, and Space turns it
// into 1 without lowering the count of the real tags.
TEST_F(RestoreModeTest, SpaceOnStatusFiveLeavesTheTagCountAlone) {
  WritePurged({5, 4});
  StartAt(0);
  Play({kCtrlR, kEnter});
  EXPECT_EQ(store().tagCount, 1);
  Play({kSpace});
  EXPECT_EQ(At(4, 70, 9), "  DELETED");
  EXPECT_EQ(fixture::ReadUserFile(Purged())[0].Status(), 1);
  EXPECT_EQ(store().tagCount, 1);
  const size_t shot = p.kb.shots.size();
  Play({kEsc, "N"});
  EXPECT_EQ(U8(p.Shot(shot + 1), 14, 31, 21), " Move Tagged Users?  ")
      << "the record still tagged is asked about";
  EXPECT_FALSE(store().restoreMode);
}

TEST_F(RestoreModeTest, MovingAllTaggedDeletesThePurgedUsersFile) {
  WritePurged({4, 4});
  fixture::WriteBytes(p.fx.Path("USER.IDX"), "index");
  StartAt(1);
  Play({kCtrlR, kEnter, kEsc, kEnter});
  EXPECT_FALSE(Exists(Purged()));
  EXPECT_FALSE(Exists(p.fx.Path("USER.IDX"))) << "the host's index goes after the move";
  EXPECT_EQ(Names(UserRecords()), (std::vector<std::string>{"User 1", "User 2", "User 3", "User 4",
                                                            "User 5", "Purged 1", "Purged 2"}));
  EXPECT_EQ(store().highestRecord, 6);
  EXPECT_EQ(store().tagCount, 0);
  ExpectBackInTheUserFileAt(1, "User 2");
  EXPECT_EQ(At(2, 56, 21), "Record     2 of     7");
}

TEST_F(RestoreModeTest, AnActiveNodeAtEscMovesNothingAndKeepsTheTags) {
  WritePurged({1, 4, 1});
  StartAt(3);
  Play({kCtrlR, kEnter});
  fixture::WriteBytes(p.fx.Path("ACTIVE3.BBS"), "");
  const std::string users = fixture::ReadBytes(UserFile());
  const std::string purged = fixture::ReadBytes(Purged());
  const int bells = Screen().Bells();
  Play({kEsc, "Y", "X"});
  EXPECT_EQ(U8(ShotAfter(), 19, 4, 52), "        Active File Found!  Restore Later...        ");
  EXPECT_EQ(Screen().Bells(), bells + 1);
  EXPECT_EQ(fixture::ReadBytes(UserFile()), users);
  EXPECT_EQ(fixture::ReadBytes(Purged()), purged);
  EXPECT_FALSE(Exists(p.fx.Path("USER.P$$")));
  ExpectBackInTheUserFileAt(3, "User 4");
}

// The other refusals: another tav holds the files, or the user file's last
// record stays partial (the BBS writing it) for the whole wait.
TEST_F(RestoreModeTest, ABusyOrIncompleteUserFileMovesNothing) {
  struct Case {
    const char* what;
    bool lock;
    std::string tail;
    std::string shown;
  };
  for (const Case& k :
       {Case{"busy", true, "", "USER.BBS.  Try later..."},
        Case{"incomplete", false, std::string(100, 'x'), "User file busy!  Restore Later..."}}) {
    SCOPED_TRACE(k.what);
    WritePurged({4, 1});
    StartAt(0);
    Play({kCtrlR, kEnter});
    fixture::WriteBytes(UserFile(), fixture::ReadBytes(UserFile()) + k.tail);
    std::optional<fs::WholeFileLock> lock;
    if (k.lock) lock = fs::WholeFileLock::TryTake(store().base + ".BBS");
    const std::string users = fixture::ReadBytes(UserFile());
    const std::string purged = fixture::ReadBytes(Purged());
    Play({kEsc, "Y", "X"});
    const std::string message = U8(ShotAfter(), 19, 4, 52);
    EXPECT_NE(message.find(k.shown), std::string::npos) << message;
    EXPECT_EQ(fixture::ReadBytes(UserFile()), users);
    EXPECT_EQ(fixture::ReadBytes(Purged()), purged);
    ExpectBackInTheUserFileAt(0, "User 1");
    fixture::WriteBytes(UserFile(), users.substr(0, users.size() - k.tail.size()));
  }
}

// A sort in force goes off: the purged users are shown in file order, and
// afterwards the user file is too, at the position number it had.
TEST_F(RestoreModeTest, ASortInForceGoesOffAndThePositionIsKept) {
  WritePurged({1, 1});
  store().sortPrimary = 1;
  store().sortOrder = {0, 4, 3, 2, 1};
  StartAt(1);
  EXPECT_EQ(At(4, 3, 6), "User 5");
  Play({kCtrlR, kEnter});
  EXPECT_EQ(store().sortPrimary, 0);
  EXPECT_EQ(At(4, 3, 8), "Purged 1");
  Play({key::Ext(key::kDown)});
  EXPECT_EQ(At(4, 3, 8), "Purged 2");
  Play({kEsc});
  ExpectBackInTheUserFileAt(1, "User 2");
  EXPECT_EQ(store().sortPrimary, 0);
  Play({key::Ext(key::kDown)});
  EXPECT_EQ(At(4, 3, 6), "User 3") << "file order";
}

TEST_F(RestoreModeTest, ThePositionIsClampedToAUserFileThatShrankMeanwhile) {
  WritePurged({1});
  StartAt(4);
  Play({kCtrlR, kEnter});
  const std::string users = fixture::ReadBytes(UserFile());
  fixture::WriteBytes(UserFile(), users.substr(0, 3 * 460));
  Play({kEsc});
  ExpectBackInTheUserFileAt(2, "User 3");
  EXPECT_EQ(At(2, 56, 21), "Record     3 of     3");
}

// The move through the File pull-down, with the two files at their own
// record lengths: the moved records take the user file's length (the rest
// of a longer record zero, RecLen20 the user file's), the records left keep
// the purged-users file's length and bytes.
struct Strides {
  int user, purged;
};

class RestoreMoveStrides : public RestoreModeTest, public ::testing::WithParamInterface<Strides> {
 protected:
  RestoreMoveStrides() : RestoreModeTest(GetParam().user) {}
};

TEST_P(RestoreMoveStrides, TwoOfFiveMoveWithFreshSlotsAndTheRestStayInOrder) {
  const int lu = GetParam().user, lp = GetParam().purged;
  WritePurged({1, 1, 1, 1, 1}, lp);
  const std::string before = fixture::ReadBytes(Purged());
  StartAt(3);
  // Record 2 and record 4 tagged; Esc then Y moves them.
  Play({kEsc, "F", "R", "Y", key::Ext(key::kDown), kSpace, key::Ext(key::kDown),
        key::Ext(key::kDown), kSpace, kEsc, "Y"});
  // When the first Down was taken the menus had closed over restore mode.
  EXPECT_EQ(U8(p.Shot(4), 4, 3, 8), "Purged 1");
  EXPECT_EQ(U8(p.Shot(4), 19, 3, 9), "│       R");
  EXPECT_EQ(U8(p.Shot(4), 3, 4, 3), "───") << "the menu bar has gone";
  const std::vector<UserRecord> users = UserRecords();
  ASSERT_EQ(users.size(), 7u);
  EXPECT_EQ(fixture::ReadBytes(UserFile()).size(), size_t(7 * lu));
  EXPECT_EQ(Names(users), (std::vector<std::string>{"User 1", "User 2", "User 3", "User 4",
                                                    "User 5", "Purged 2", "Purged 4"}));
  for (int i : {5, 6}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(users[size_t(i)].Status(), 0);
    EXPECT_EQ(users[size_t(i)].RecLen20(), lu / 20);
    const std::string tail = fixture::ReadBytes(UserFile()).substr(size_t(i * lu + 460));
    EXPECT_EQ(tail.substr(0, size_t(lu - 460)), std::string(size_t(lu - 460), '\0'));
  }
  // The user file's slots were 0, 1, 2, 4, 5: the first gap, then above all.
  EXPECT_EQ(users[5].LastReadSlot(), 3);
  EXPECT_EQ(users[6].LastReadSlot(), 6);

  const std::string left = fixture::ReadBytes(Purged());
  ASSERT_EQ(left.size(), size_t(3 * lp));
  for (int kept = 0; int from : {0, 2, 4}) {
    EXPECT_EQ(left.substr(size_t(kept * lp), size_t(lp)),
              before.substr(size_t(from * lp), size_t(lp)))
        << "purged record " << from + 1;
    ++kept;
  }
  ExpectBackInTheUserFileAt(3, "User 4");
  EXPECT_EQ(At(2, 56, 21), "Record     4 of     7");
  EXPECT_EQ(store().recordLength, lu);
}

INSTANTIATE_TEST_SUITE_P(UserAndPurgedLengths, RestoreMoveStrides,
                         ::testing::Values(Strides{460, 460}, Strides{460, 500}, Strides{500, 460}),
                         [](const auto& info) {
                           return "User" + std::to_string(info.param.user) + "Purged" +
                                  std::to_string(info.param.purged);
                         });

}  // namespace
}  // namespace tav::test
