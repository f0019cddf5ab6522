// Record numbers of up to seven digits on the record screen: the title row's
// two layouts around a count of 100,000, Goto, the list view's position, and
// the title following a count that crosses 100,000. The big user files are
// sparse: three real records, then zeros up to the count.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "browser/browser_entry.h"
#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "support/screen_fixture.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using test::ScreenFixture;

constexpr uint64_t kRecordLength = 460;

// The fixture's user file grown (sparse) or cut to `count` records.
void SizeUserFile(ScreenFixture& fx, int64_t count) {
  std::filesystem::resize_file(fx.Path("USER.BBS"), uint64_t(count) * kRecordLength);
  fx.app.store.highestRecord = int32_t(count - 1);
}

// Shows record n as start-up does and plays the scripted keys through the
// browser until they run dry.
void Browse(ScreenFixture& fx, int32_t n) {
  fx.app.store.currentRecord = n;
  ReadRecord(fx.app.store, n);
  fx.kb.dryPollLimit = 10'000;
  EXPECT_THROW(RunBrowser(fx.app), ScriptExhausted);
}

// Plays more keys on the running browser's screen.
void More(ScreenFixture& fx) {
  fx.kb.dryPollLimit = 10'000;
  EXPECT_THROW(CommandLoop(fx.app), ScriptExhausted);
}

// Columns 51-78 of the title: the mark, "Record", the number, "of", the count.
std::string TitleTail(const ScreenFixture& fx) { return fx.Utf8(2, 51, 28); }

struct TitleCase {
  int64_t count, shown;  // the record count and the record shown (from 1)
  const char* tail;
};

const TitleCase kTitles[] = {
    {99'999, 1, "  ∙  Record     1 of 99999  "},
    {99'999, 99'999, "  ∙  Record 99999 of 99999  "},
    {100'000, 1, " ∙ Record       1 of 100000 "},
    {100'000, 100'000, " ∙ Record  100000 of 100000 "},
    {999'999, 999'999, " ∙ Record  999999 of 999999 "},
    {1'000'000, 1'000'000, " ∙ Record 1000000 of 1000000"},
    {9'999'999, 1'500'000, " ∙ Record 1500000 of 9999999"},
    {9'999'999, 9'999'999, " ∙ Record 9999999 of 9999999"},
};

TEST(SevenDigitRecords, TheTitleFollowsTheCount) {
  for (const TitleCase& k : kTitles) {
    ScreenFixture fx(1, 3);
    SizeUserFile(fx, k.count);
    Browse(fx, int32_t(k.shown - 1));
    EXPECT_EQ(TitleTail(fx), k.tail) << k.count;
    // The title's own text up to the number, the number and the count in
    // their colours.
    const ColorScheme& c = fx.app.colors;
    const bool wide = k.count >= 100'000;
    for (int col = 27; col <= 78; ++col) {
      const bool value = (col >= (wide ? 61 : 62) && col <= 67) || col >= 72;
      EXPECT_EQ(fx.con.Fg(2, col), value ? c.brightWhite : c.textFg) << k.count << " col " << col;
      EXPECT_EQ(fx.con.Bg(2, col), c.titleBg) << k.count << " col " << col;
    }
    EXPECT_EQ(fx.Utf8(2, 27, 24), "  ∙  Corvina User Editor");
  }
}

TEST(SevenDigitRecords, GotoTakesSevenDigits) {
  struct Case {
    int64_t count;
    std::string typed;
    int64_t shown;  // the record shown afterwards (from 1)
  };
  const Case cases[] = {
      {99'999, "99999", 99'999},
      {99'999, "100000", 1},
      {100'000, "100000", 100'000},
      {999'999, "999999", 999'999},
      {999'999, "1000000", 1},
      {1'000'000, "1000000", 1'000'000},
      {9'999'999, "1500000", 1'500'000},  // was cut to 150000
      {9'999'999, "9999999", 9'999'999},
      {9'999'999, "99999999", 9'999'999},  // an eighth digit finds no room
  };
  for (const Case& k : cases) {
    ScreenFixture fx(1, 3);
    SizeUserFile(fx, k.count);
    fx.kb.Type("G" + k.typed + "\r");
    Browse(fx, 0);
    EXPECT_EQ(fx.app.store.currentRecord, k.shown - 1) << k.count << " " << k.typed;
    const std::string number = std::to_string(k.shown);
    const int width = k.count >= 100'000 ? 7 : 5;
    EXPECT_EQ(fx.Utf8(2, 68 - width, width),
              std::string(size_t(width) - number.size(), ' ') + number)
        << k.count << " " << k.typed;
  }
}

TEST(SevenDigitRecords, TheGotoBoxShowsTheSeventhDigit) {
  ScreenFixture fx(1, 3);
  SizeUserFile(fx, 9'999'999);
  fx.kb.Type("G1234567");
  Browse(fx, 0);  // runs dry inside the number input
  EXPECT_EQ(fx.Utf8(14, 47, 7), "1234567");
  EXPECT_EQ(fx.Utf8(14, 54, 2), " │");
}

TEST(SevenDigitRecords, TheListViewWritesItsPositionInTheTitlesColumns) {
  struct Case {
    int64_t count, shown;
    const char* number;  // columns 61-67 while the list is open
  };
  const Case cases[] = {
      {99'999, 99'999, "d 99999"},  // "Record" ends at 61 below 100,000
      {100'000, 100'000, " 100000"},
      {1'000'000, 1'000'000, "1000000"},
      {9'999'999, 9'999'999, "9999999"},
  };
  for (const Case& k : cases) {
    ScreenFixture fx(1, 3);
    SizeUserFile(fx, k.count);
    fx.kb.Type("I");  // LIst; the script runs dry inside the view
    Browse(fx, int32_t(k.shown - 1));
    EXPECT_EQ(fx.Utf8(2, 61, 7), k.number) << k.count;
    EXPECT_EQ(fx.Utf8(2, 51, 10), k.count >= 100'000 ? " ∙ Record " : "  ∙  Recor") << k.count;
  }
}

// The title row, each cell as its character and colours.
std::string TitleImage(const ScreenFixture& fx) {
  std::string image;
  for (int col = 1; col <= 80; ++col)
    image += fx.Utf8(2, col, 1) + "/" + std::to_string(fx.con.Fg(2, col)) + "/" +
             std::to_string(fx.con.Bg(2, col)) + " ";
  return image;
}

// The title row of a fresh screen on the same file and position.
std::string FreshTitle(int64_t count, int32_t current) {
  ScreenFixture ref(1, 3);
  SizeUserFile(ref, count);
  Browse(ref, current);
  return TitleImage(ref);
}

TEST(SevenDigitRecords, TheTitleIsRepaintedWhenTheCountCrosses100000) {
  ScreenFixture fx(1, 3);
  SizeUserFile(fx, 99'999);
  Browse(fx, 99'998);
  EXPECT_EQ(TitleTail(fx), "  ∙  Record 99999 of 99999  ");

  // Ins: the appended record is the 100,000th.
  fx.kb.PushExt(key::kIns);
  fx.kb.Type("\r");
  More(fx);
  ASSERT_EQ(fx.app.store.highestRecord, 99'999);
  EXPECT_EQ(TitleTail(fx), " ∙ Record  100000 of 100000 ");
  EXPECT_EQ(TitleImage(fx), FreshTitle(100'000, 99'999));

  // Another program puts a file of 99,999 records in its place.
  const std::string bbs = fx.Path("USER.BBS");
  std::filesystem::copy_file(bbs, bbs + ".new");
  std::filesystem::resize_file(bbs + ".new", 99'999 * kRecordLength);
  std::filesystem::rename(bbs + ".new", bbs);
  fx.kb.PushExt(key::kHome);
  More(fx);
  EXPECT_EQ(TitleTail(fx), "  ∙  Record     1 of 99999  ");
  EXPECT_EQ(TitleImage(fx), FreshTitle(99'999, 0));
}

}  // namespace
}  // namespace tav
