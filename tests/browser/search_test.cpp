// The search menu, driven through its real modal loop with scripted keys:
// each field, case and width of the match, NeXt, the greyed NeXt after a
// failed search, empty text, Esc while typing, a key stopping the scan, the
// sorted view, restore mode and the password rule.
#include "browser/search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "support/doubles.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/conversions.h"
#include "userfile/scan.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;
using test::ScreenImage;

void SetRecord(ScreenFixture& fx, int32_t n, const std::function<void(UserRecord&)>& change) {
  UserRecord r = ScreenFixture::MakeRecord(n);
  change(r);
  fx.WriteUserRecord(n, r);
}

// Shows record n on the record screen, as the browser does.
void ShowRecord(ScreenFixture& fx, int32_t n) {
  fx.app.store.currentRecord = n;
  ReadRecord(fx.app.store, n);
  PaintRecordScreen(fx.app, Region::kAll);
  PaintRecordValues(fx.app, Region::kAll);
}

// Runs the S command with the keys typed; the dialog must end by itself.
void Search(ScreenFixture& fx, std::string_view keys) {
  fx.kb.Type(keys);
  SearchCommand(fx.app);
  EXPECT_EQ(fx.kb.Remaining(), 0u) << "keys left over after " << keys;
}

std::string ScreenText(const ScreenFixture& fx) {
  std::string all;
  for (int r = 1; r <= 25; ++r) all += fx.con.Text(r, 1, 80) + "\n";
  return all;
}

// Six records, each matching exactly one search of the table below.
class SearchFields : public ::testing::Test {
 protected:
  SearchFields() : fx(2, 9) {
    SetRecord(fx, 1, [](UserRecord& r) { r.SetCity("Amsterdam"); });
    SetRecord(fx, 2, [&](UserRecord& r) {
      r.SetExtOffset(fixture::AppendDescriptionEntry(fx.Path("USER.EXT"), 2,
                                                     std::string(60, '.') + "Likes green tea"));
    });
    SetRecord(fx, 3, [](UserRecord& r) {
      r.SetName("Alias Holder");
      r.SetAlias("Smithy");
    });
    SetRecord(fx, 4, [](UserRecord& r) { r.SetDataPhone("555-0199"); });
    SetRecord(fx, 5, [](UserRecord& r) { r.SetPhone("020-7946"); });
    SetRecord(fx, 6, [](UserRecord& r) { r.SetPassword("Open Sesame"); });
    // The value fills the whole field: the match ends in its last column.
    SetRecord(fx, 7, [](UserRecord& r) { r.SetCity(std::string(31, 'c') + "ZZEND"); });
    SetRecord(fx, 8, [](UserRecord& r) { r.SetAlias(std::string(18, 'a') + "QRS"); });
    ShowRecord(fx, 0);
  }
  ScreenFixture fx;
};

TEST_F(SearchFields, EachFieldMatchesAnywhereWithoutRegardToCase) {
  struct Case {
    std::string keys;
    int32_t found;
  };
  const std::vector<Case> cases = {
      {"camster\r", 1},    {"CSTERDAM\r", 1},  {"dGREEN TEA\r", 2},  // past the first line
      {"nsmi\r", 3},       {"NholdER\r", 3},   {"p0199\r", 4},       // data phone
      {"P-79\r", 5},       {"wsesame\r", 6},   {"Wopen s\r", 6},
      {"czzend\r", 7},     {"nqrs\r", 8},      {"cuser\r", 0},       // name, not city
      {"nuser 9\r", 8},
  };
  for (const Case& c : cases) {
    fx.app.browser.searchField = kSearchNone;
    fx.app.browser.searchText.clear();  // typing overwrites, it does not clear
    ShowRecord(fx, 0);
    Search(fx, c.keys);
    EXPECT_EQ(fx.app.store.currentRecord, c.found) << c.keys;
    EXPECT_EQ(fx.app.store.rec.CallTot(), 10 + c.found) << "record loaded for " << c.keys;
  }
  // A search that found something keeps its field and text for NeXt.
  EXPECT_EQ(fx.app.browser.searchField, kSearchName);
  EXPECT_EQ(fx.app.browser.searchText, "user 9");
}

TEST_F(SearchFields, TheFoundRecordIsShownAndThePaneRestored) {
  Search(fx, "camster\r");
  EXPECT_EQ(fx.Utf8(2, 56, 21), "Record     2 of     9");
  EXPECT_EQ(fx.Utf8(4, 3, 6), "User 2");
  EXPECT_EQ(fx.Utf8(17, 24, 14), "┤Description:├");
  EXPECT_EQ(fx.Utf8(14, 29, 12), "kb  MtxDbt: ") << "the status box is gone";
  EXPECT_EQ(fx.Utf8(18, 3, 55), std::string(55, ' '));
}

TEST_F(SearchFields, NothingFoundStaysAndGreysNextTheNextTime) {
  ShowRecord(fx, 3);
  const int bells = fx.con.Bells();
  fx.kb.Type("cnowhere\r");
  EXPECT_EQ(SearchDialog(fx.app, 3), 3);
  EXPECT_EQ(fx.Utf8(14, 31, 23), "   No Matches Found!   ");
  EXPECT_EQ(fx.con.Bells(), bells + 1);
  EXPECT_EQ(fx.app.browser.searchField, kSearchNone);
  EXPECT_EQ(fx.app.store.rec.CallTot(), 13) << "the current record is loaded again";

  // Sound off: no bell.
  fx.app.cfg.soundChar = ' ';
  fx.kb.Type("cnowhere\r");
  SearchDialog(fx.app, 3);
  EXPECT_EQ(fx.con.Bells(), bells + 1);

  // The next time, NeXt is greyed, X is ignored and Right skips it.
  fx.kb.Type("x");
  fx.kb.PushExt(key::kRight);
  fx.kb.Type("\x1b");
  EXPECT_EQ(SearchDialog(fx.app, 3), 3);
  EXPECT_EQ(fx.Utf8(18, 28, 8), "  NeXt  ");
  EXPECT_EQ(fx.con.Fg(18, 31), fx.app.colors.white);
  EXPECT_EQ(fx.con.Bg(18, 31), fx.app.colors.screenBg);
  EXPECT_EQ(fx.con.Bg(18, 36), fx.app.colors.helpFg & 7) << "Right went from Name to Phone";
  EXPECT_EQ(fx.Utf8(14, 31, 23), "   No Matches Found!   ") << "X started no scan";
  EXPECT_EQ(fx.kb.Remaining(), 0u);
}

// Whatever way the dialog ends, what it drew is painted over: the screen is
// then exactly the record screen of the record shown, in every scheme. (In
// Mono the pane title comes back in yellow, which is 15 there, not in the
// frame's 7.)
TEST(Search, AfterTheDialogOnlyTheRecordScreenRemains) {
  struct Case {
    const char* keys;
    int32_t shown;
  };
  const std::vector<Case> cases = {
      {"\x1b", 1}, {"cnowhere\r", 1}, {"c \r\x1b", 1}, {"cxyz\x1b\x1b", 1}, {"nuser 3\r", 2},
      {"ngone\r", 1}};
  for (int scheme : {0, 1, 2})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "scheme " << scheme << " keys " << c.keys);
      ScreenFixture fx(scheme, 4);
      SetRecord(fx, 1, [&](UserRecord& r) {
        r.SetExtOffset(fixture::AppendDescriptionEntry(fx.Path("USER.EXT"), 1, "A described user"));
      });
      ShowRecord(fx, c.shown);
      const std::string want = ScreenImage(fx.con);
      ShowRecord(fx, 1);
      Search(fx, c.keys);
      EXPECT_EQ(fx.app.store.currentRecord, c.shown);
      const std::string got = ScreenImage(fx.con);
      for (size_t i = 0; i < got.size(); i += 3)
        if (got.compare(i, 3, want, i, 3) != 0 &&
            !(scheme == 0 && i / 3 / 80 == 16 && i / 3 % 80 >= 24 && i / 3 % 80 < 36)) {
          ADD_FAILURE() << "cell (" << i / 3 / 80 + 1 << ", " << i / 3 % 80 + 1 << ") differs";
          break;
        }
    }
}

TEST(Search, NextContinuesAfterTheCurrentRecordUntilTheLast) {
  ScreenFixture fx(1, 6);
  for (int32_t n : {2, 5}) SetRecord(fx, n, [](UserRecord& r) { r.SetCity("Paris"); });
  ShowRecord(fx, 4);
  Search(fx, "cparis\r");  // a new search starts at the first record
  EXPECT_EQ(fx.app.store.currentRecord, 2);
  Search(fx, "x");
  EXPECT_EQ(fx.app.store.currentRecord, 5);
  Search(fx, "\r\r");  // Enter runs the highlight (Name), Enter keeps the text
  EXPECT_EQ(fx.app.store.currentRecord, 5) << "\"paris\" is in no name";
  EXPECT_EQ(fx.app.browser.searchField, kSearchNone);

  fx.app.browser.searchField = kSearchCity;
  fx.kb.Type("X");  // after the last record
  EXPECT_EQ(SearchDialog(fx.app, 5), 5);
  EXPECT_EQ(fx.Utf8(14, 31, 23), "   No Matches Found!   ");
  EXPECT_EQ(fx.app.browser.searchField, kSearchNone);
}

TEST(Search, MenuLayoutKeysAndHighlight) {
  struct Case {
    int scheme;
    int hotFg, restFg, bg;          // an ordinary item (City)
    int hiHotFg, hiRestFg, hiBg;    // the highlighted item (Name)
  };
  const std::vector<Case> cases = {{2, 11, 14, 1, 11, 1, 7}, {0, 15, 7, 0, 0, 0, 7}};
  for (const Case& c : cases) {
    ScreenFixture fx(c.scheme, 3);
    fx.app.browser.searchText = "old";
    fx.app.browser.searchField = kSearchCity;
    ShowRecord(fx, 0);
    fx.kb.Type("\x1b");
    EXPECT_EQ(SearchDialog(fx.app, 0), 0);
    EXPECT_EQ(fx.Utf8(17, 25, 12), "Search Menu:");
    EXPECT_EQ(fx.Utf8(18, 3, 55), "   City    Desc    Name    NeXt    Phone    PassWord   ");
    EXPECT_EQ(fx.Utf8(19, 3, 55), std::string(55, ' '));
    EXPECT_EQ(fx.Utf8(20, 3, 55), " Search string:   old" + std::string(34, ' '));
    EXPECT_EQ(fx.con.Bg(20, 21), fx.app.colors.barBg);
    EXPECT_EQ(fx.con.Bg(20, 57), fx.app.colors.screenBg);
    EXPECT_EQ(fx.con.Fg(18, 6), c.hotFg);
    EXPECT_EQ(fx.con.Fg(18, 7), c.restFg);
    EXPECT_EQ(fx.con.Bg(18, 7), c.bg);
    EXPECT_EQ(fx.con.Fg(18, 22), c.hiHotFg);
    EXPECT_EQ(fx.con.Fg(18, 23), c.hiRestFg);
    EXPECT_EQ(fx.con.Bg(18, 23), c.hiBg);
    EXPECT_EQ(fx.con.Fg(18, 32), c.hotFg) << "the X of NeXt is its hot letter";
    EXPECT_EQ(fx.con.Fg(18, 31), c.restFg);
    EXPECT_EQ(fx.app.browser.searchText, "old");
  }

  // Home, End, Left and Right move the highlight, wrapping; NeXt is a stop
  // while it can be used.
  struct Move {
    std::vector<int> scans;
    int col;  // column of the highlighted item afterwards
  };
  const std::vector<Move> moves = {{{key::kHome}, 4},        {{key::kEnd}, 45},
                                   {{key::kEnd, key::kRight}, 4}, {{key::kHome, key::kLeft}, 45},
                                   {{key::kRight}, 28},      {{key::kLeft, key::kLeft}, 4}};
  for (const Move& m : moves) {
    ScreenFixture fx(2, 3);
    fx.app.browser.searchField = kSearchCity;
    for (int s : m.scans) fx.kb.PushExt(s);
    fx.kb.Type("\x1b");
    SearchDialog(fx.app, 0);
    for (int col : {4, 12, 20, 28, 36, 45})
      EXPECT_EQ(fx.con.Bg(18, col + 3), col == m.col ? 7 : 1) << "item at " << col;
  }
}

TEST(Search, EmptyTextSearchesNothingAndEscWhileTypingKeepsTheOldSearch) {
  ScreenFixture fx(2, 3);
  ShowRecord(fx, 0);
  fx.app.browser.searchText = "user";
  fx.app.browser.searchField = kSearchName;
  fx.app.store.rec.SetName("Changed");
  fx.app.store.recordModified = true;

  // Esc while typing: the old text comes back, the field stays; then Esc.
  fx.kb.Type("c");
  fx.kb.Type("xyz\x1b\x1b");
  EXPECT_EQ(SearchDialog(fx.app, 0), 0);
  EXPECT_EQ(fx.Utf8(20, 21, 36), "user" + std::string(32, ' '));
  EXPECT_EQ(fx.app.browser.searchText, "user");
  EXPECT_EQ(fx.app.browser.searchField, kSearchName);
  EXPECT_FALSE(fx.app.store.recordModified) << "the dialog writes the record first";
  EXPECT_EQ(TextForDisplay(fixture::ReadUserFile(fx.Path("USER.BBS"))[0].Name()).substr(0, 7),
            "Changed");

  // Blanks only: the editor removes them, nothing is searched, the menu
  // keys resume and the field is none.
  fx.Fill();
  fx.kb.Type("c");
  fx.kb.PushExt(key::kCtrlEnd);
  fx.kb.PushExt(key::kHome);
  fx.kb.Type("   \r\x1b");
  EXPECT_EQ(SearchDialog(fx.app, 0), 0);
  EXPECT_EQ(fx.app.browser.searchText, "");
  EXPECT_EQ(fx.app.browser.searchField, kSearchNone);
  for (int row = 13; row <= 16; ++row) EXPECT_TRUE(fx.RowUntouched(row)) << "no status box";
}

// A keyboard whose stop key stays unseen by the first few pending checks, so
// a test can let a scan run for a while before the key arrives.
class LateKeyboard : public Keyboard {
 public:
  ScriptedKeyboard script;
  int hiddenChecks = 0;
  std::string Poll() override { return script.Poll(); }
  bool KeyPending() override {
    if (script.Remaining() == 1 && hiddenChecks > 0) {
      --hiddenChecks;
      return false;
    }
    return script.KeyPending();
  }
};

TEST(Search, AKeyStopsTheScanAndLeavesTheCurrentRecord) {
  ScreenFixture fx(2, 2500);
  SetRecord(fx, 2400, [](UserRecord& r) { r.SetCity("Far Away"); });
  SetRecord(fx, 1, [](UserRecord& r) { r.SetCity("Near By"); });
  for (int hidden : {0, 2}) {
    LateKeyboard kb;
    App app(fx.con, kb, fx.clock, fx.out);
    app.tables = fx.app.tables;
    app.cfg = fx.app.cfg;
    app.colors = fx.app.colors;
    app.store = fx.app.store;
    app.store.currentRecord = 7;
    ReadRecord(app.store, 7);
    kb.script.Type(hidden == 0 ? "cnear\rq" : "cfar\rq");
    kb.hiddenChecks = hidden;
    EXPECT_EQ(SearchDialog(app, 7), 7) << hidden;
    EXPECT_EQ(kb.script.Remaining(), 0u) << "the stop key is discarded";
    EXPECT_EQ(app.store.rec.CallTot(), 17) << "the current record is loaded again";
    EXPECT_EQ(app.browser.searchField, kSearchCity) << "field and text stay";
    EXPECT_EQ(app.browser.searchText, hidden == 0 ? "near" : "far");
  }
}

TEST(Search, ContainsUpperComparesWithoutRegardToCaseOfAToZ) {
  struct Case {
    std::string field;
    const char* pattern;  // already upper-cased
    bool found;
  };
  const Case cases[] = {
      {"likes Green tea", "GREEN", true},
      {"aaab", "AAB", true},    // a false start just before the match
      {"xx end", "END", true},  // the match ends the field
      {"xx en", "END", false},
      {"ab", "ABC", false},  // longer than the field
      {"anything", "", true},
      {std::string("ZZ\0abc", 6), "ABC", true},
      {"caf\x84", "CAF\x8E", false},  // only a-z fold: CP437 letters as stored
      {"12-34", "2-3", true},
      {"{}", "[]", false},  // bytes next to the letters do not fold
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContainsUpper(c.field, c.pattern), c.found) << c.field << " / " << c.pattern;
}

// Against the plain definition (upper-case a copy, then find), over fields
// of every length up to a description's and patterns cut from them, up to
// the longest search text, so a match falls at every place: inside the
// sixteen- and eight-byte steps, in the last step (which overlaps the one
// before) and in the tail.
TEST(Search, ContainsUpperAgreesWithCopyAndFind) {
  uint32_t r = 7;
  auto next = [&] { return (r = r * 1103515245u + 12345u) >> 16; };
  const std::string alphabet = std::string("abcABC xyz") + '\0' + "\x84[{@`";
  for (int round = 0; round < 4000; ++round) {
    std::string field(next() % 170, ' ');
    for (char& c : field) c = alphabet[next() % alphabet.size()];
    std::string pattern;
    if (!field.empty() && next() % 2) {
      const size_t at = next() % field.size();
      pattern = field.substr(at, 1 + next() % (next() % 2 ? 6 : 36));
    } else {
      pattern.resize(1 + next() % 4);
      for (char& c : pattern) c = alphabet[next() % alphabet.size()];
    }
    for (char& c : pattern) c = UpperChar(c);
    std::string upper = field;
    for (char& c : upper) c = UpperChar(c);
    const bool want = upper.find(pattern) != std::string::npos;
    ASSERT_EQ(ContainsUpper(field, pattern), want) << "round " << round;
  }
}

// The counter reaches the terminal at most every 100 ms of the program's
// clock and once more at the end, however many records there are.
TEST(Search, CounterIsDrawnAtMostEveryTenthOfASecond) {
  // A console that notes the counter each time it is sent to the terminal.
  struct NotingConsole : Console {
    void Flush() override { sent.push_back(Text(14, 45, 6)); }
    std::vector<std::string> sent;
  };
  // A clock that moves `step` ms whenever it is read.
  struct TickingClock : FakeClock {
    int64_t MonotonicMs() override { return ms += step; }
    int step = 0;
  };
  ScreenFixture fx(2, 10'000);
  struct Case {
    int step;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {0, {"     1"}},  // the clock stands still: drawn once
      {30, {"     1", "  4001", "  8001"}},
      {100,
       {"     1", "  1001", "  2001", "  3001", "  4001", "  5001", "  6001", "  7001", "  8001",
        "  9001"}},
  };
  for (const Case& c : cases) {
    NotingConsole con;
    TickingClock clock;
    clock.step = c.step;
    App app(con, fx.kb, clock, fx.out);
    app.cfg = fx.app.cfg;
    app.colors = fx.app.colors;
    app.store = fx.app.store;
    const ScanResult r = ScanForMatch(app, kSearchCity, "nowhere", 0);
    EXPECT_EQ(r.outcome, ScanResult::kNotFound);
    EXPECT_EQ(con.sent, c.sent) << c.step;
    EXPECT_EQ(con.Text(14, 45, 6), " 10000") << "the end is always shown";
  }
}

TEST(Search, ScansThroughTheSortedView) {
  ScreenFixture fx(2, 6);
  for (int32_t n : {1, 4}) SetRecord(fx, n, [](UserRecord& r) { r.SetCity("Lyon"); });
  fx.app.store.sortPrimary = 1;
  fx.app.store.sortOrder = {5, 4, 3, 2, 1, 0};
  ShowRecord(fx, 0);
  Search(fx, "clyon\r");
  EXPECT_EQ(fx.app.store.currentRecord, 1);
  EXPECT_EQ(fx.Utf8(4, 3, 6), "User 5");
  Search(fx, "x");
  EXPECT_EQ(fx.app.store.currentRecord, 4);
  EXPECT_EQ(fx.Utf8(4, 3, 6), "User 2");
}

// The scan reads both files through buffers far smaller than the files and
// passes over whole stretches of the description file in which the text
// occurs nowhere. Each record's own text is found wherever its record and
// its entry fall against those reads (the first or last record a read
// brings, an entry cut off by the end of a read, at two record lengths),
// and text in the file that is no record's description (a dead entry left
// by a description written again) never counts.
TEST(Search, DescFindsEachUsersTextWhereverTheReadsCutTheFiles) {
  constexpr int kUsers = 2400;  // more than two reads of each file
  auto token = [](char lead, int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%05d", lead, n);
    return std::string(buf);
  };
  std::string ext = "C!";
  auto entry = [&](int slot, const std::string& text) {
    const int32_t at = int32_t(ext.size());
    const size_t n = text.size() + 1;
    ext += char(slot & 0xFF);
    ext += char(slot >> 8);
    ext += char(n & 0xFF);
    ext += char(n >> 8);
    ext += text;
    ext += '\0';
    return at;
  };
  std::vector<UserRecord> users;
  for (int n = 0; n < kUsers; ++n) {
    UserRecord u = fixture::MakeUser("User " + std::to_string(n));
    if (n % 5 != 0) {
      // Each text ends with a mark of its own user: at the very end of an
      // entry that a read cuts.
      const std::string filler(size_t(100 + n * 37 % 50), char('a' + n % 26));
      u.SetExtOffset(entry(n, filler + " " + token('Z', n)));
    }
    users.push_back(u);
    if (n == 700) entry(0, "DEADTEXT " + token('Z', 1500));  // no record points here
  }
  ASSERT_GT(ext.size(), size_t(2 * kScanBufferBytes));

  for (const int L : {460, 500}) {
    SCOPED_TRACE(testing::Message() << "record length " << L);
    ScreenFixture fx(2, 1);
    fixture::WriteUserFile(fx.Path("USER.BBS"), users, L);
    fixture::WriteBytes(fx.Path("USER.EXT"), ext);
    fx.app.store.recordLength = L;
    fx.app.store.highestRecord = kUsers - 1;
    for (int n = 1; n < kUsers; ++n) {
      if (n % 5 == 0) continue;
      const ScanResult r = ScanForMatch(fx.app, kSearchDesc, token('z', n), 0);  // either case
      ASSERT_EQ(r.outcome, ScanResult::kFound) << n;
      ASSERT_EQ(r.record, n);
    }
    EXPECT_EQ(ScanForMatch(fx.app, kSearchDesc, "deadtext", 0).outcome, ScanResult::kNotFound);
  }
}

TEST(Search, TheSKeyOfTheRecordScreenOpensIt) {
  ScreenFixture fx(2, 5);
  ShowRecord(fx, 0);
  fx.kb.Type("snuser 4\r");
  fx.kb.dryPollLimit = 10'000;
  EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
  EXPECT_EQ(fx.app.store.currentRecord, 3);
  EXPECT_EQ(fx.Utf8(4, 3, 6), "User 4");
  fx.kb.Type("S");  // either case
  fx.kb.PushExt(key::kHome);
  fx.kb.Type("\r\r");  // City, with the text kept: no city holds it
  EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
  EXPECT_EQ(fx.app.store.currentRecord, 3);
  EXPECT_EQ(fx.app.browser.searchField, kSearchNone);
}

TEST(Search, WorksInRestoreModeAndRedrawsTheBanner) {
  ScreenFixture fx(2, 3);
  std::vector<UserRecord> purged;
  for (const char* name : {"Gone A", "Gone B", "Gone C"}) purged.push_back(fixture::MakeUser(name));
  purged[2].SetCity("Oslo");
  fixture::WriteUserFile(fx.Path("USER.PRG"), purged);
  fx.app.store.userPath = fx.app.store.base + ".PRG";
  fx.app.store.restoreMode = true;
  ShowRecord(fx, 0);
  fx.kb.Type("Scoslo\r");
  fx.kb.dryPollLimit = 10'000;
  EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
  EXPECT_EQ(fx.app.store.currentRecord, 2);
  EXPECT_EQ(fx.Utf8(4, 3, 6), "Gone C");
  EXPECT_EQ(fx.Utf8(19, 3, 26), "│       RESTORE USER MODE!");

  fx.kb.Type("s\x1b");  // the menu left at once: the banner comes back too
  EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
  EXPECT_EQ(fx.Utf8(19, 3, 26), "│       RESTORE USER MODE!");
  EXPECT_EQ(fx.Utf8(17, 25, 12), "Description:");
}

TEST(Search, PasswordSearchNeverShowsAHiddenPassword) {
  ScreenFixture fx(2, 4);
  fx.app.cfg.showPassword = true;
  SetRecord(fx, 1, [](UserRecord& r) {
    r.SetPassword("Swordfish1");
    r.SetPriv(100);  // sysop: never shown
  });
  SetRecord(fx, 2, [](UserRecord& r) {
    r.SetPassword("Swordfish2");
    r.SetBits(uint8_t(r.Bits() | 0x40));  // stored encrypted: not shown
  });
  SetRecord(fx, 3, [](UserRecord& r) { r.SetPassword("Swordfish3"); });
  ShowRecord(fx, 0);
  for (int32_t want : {1, 2, 3}) {
    Search(fx, want == 1 ? "wswordfish\r" : "x");
    ASSERT_EQ(fx.app.store.currentRecord, want);
    const std::string screen = ScreenText(fx);
    if (want < 3) {
      EXPECT_EQ(fx.Utf8(4, 49, 16), std::string(16, '*'));
      EXPECT_EQ(screen.find("Swordfish"), std::string::npos) << want;
      EXPECT_EQ(screen.find("wordfish"), std::string::npos) << "nor the search text";
    } else {
      EXPECT_EQ(fx.Utf8(4, 49, 10), "Swordfish3") << "a visible one shows as usual";
    }
  }
}

}  // namespace
}  // namespace tav
