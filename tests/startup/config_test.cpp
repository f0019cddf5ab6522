/*
 * Checks that settings survive the trip between the configuration file and memory. LoadConfig
 * keeps the raw bytes and sets a few live fields from them; SaveConfig folds the live fields back
 * into the bytes before writing. Most tests write chosen bytes, load them, change something, save
 * and compare the bytes on disk, including those without a live field and files shorter or longer
 * than the usual 2050 bytes. The last test uses the byte array alone, through accessors at fixed
 * offsets.
 */
#include "startup/config.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "support/host_fixture.h"
#include "support/run_binary.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

using fixture::ReadBytes;
using fixture::WriteBytes;

class ConfigTest : public ::testing::Test {
 protected:
  // Has to stay declared before path, whose initial value is built from it.
  fixture::TempDir dir;
  std::string path = dir / "TAV.CFG";
};

TEST_F(ConfigTest, RoundTripKeepsReservedBytes) {
  // Every byte distinct-ish, so a byte moved or lost shows.
  std::string b(2050, '\0');
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats.
  for (size_t i = 0; i < b.size(); ++i) b[i] = char((i * 7 + 3) & 0xFF);
  // The four bytes with a live field get valid values. The pattern's own byte at 642 would be
  // loaded as a blank and saved as one, which would break the comparison at the end.
  b[0] = 1;
  b[1] = 2;
  b[642] = 7;
  b[643] = 1;
  WriteBytes(path, b);
  ConfigSettings cfg;
  LoadConfig(cfg, path);
  EXPECT_EQ(cfg.colorScheme, 1);
  EXPECT_EQ(cfg.dateFormat, 2);
  EXPECT_EQ(cfg.soundChar, 7);
  EXPECT_TRUE(cfg.showPassword);
  // Set by hand to show that a save clears it.
  cfg.configModified = true;
  EXPECT_EQ(SaveConfig(cfg, path), path + " saved!");
  EXPECT_FALSE(cfg.configModified);
  EXPECT_EQ(ReadBytes(path), b);
}

TEST_F(ConfigTest, LiveCopiesAreFoldedIn) {
  WriteBytes(path, fixture::BuildConfig(2, 0, true, true, 2050, 0x5A));
  ConfigSettings cfg;
  LoadConfig(cfg, path);
  cfg.dateFormat = 1;
  cfg.soundChar = ' ';
  cfg.showPassword = false;
  cfg.colorScheme = 0;
  SaveConfig(cfg, path);
  std::string b = ReadBytes(path);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[642], ' ');
  EXPECT_EQ(b[643], 0);
  // This byte follows the last live one and must keep the filler value from the file.
  EXPECT_EQ(uint8_t(b[644]), 0x5A);
  // Loading a blank sound byte gives no bell.
  ConfigSettings again;
  LoadConfig(again, path);
  EXPECT_FALSE(again.soundOn());
}

TEST_F(ConfigTest, MonoSwitchKeepsTheFileSchemeUntilASaveWritesMono) {
  WriteBytes(path, fixture::BuildConfig(2, 0, true, false));
  ConfigSettings cfg;
  // A scheme of 0 before loading means mono was asked for. Loading then leaves the live field
  // alone, while bytes[0] still takes the 2 from the file.
  cfg.colorScheme = 0;  // /b
  LoadConfig(cfg, path);
  EXPECT_EQ(cfg.colorScheme, 0);
  EXPECT_EQ(cfg.bytes[0], 2);
  SaveConfig(cfg, path);
  EXPECT_EQ(ReadBytes(path)[0], 0);
}

// A path with characters the code page cannot show is saved under its own
// name and shown with "?" for them.
TEST_F(ConfigTest, SaveMessageShowsWhatTheCodePageLacksAsQuestionMarks) {
  ConfigSettings cfg;
  // The euro sign is not in code page 437, so the name needs a form that can still be turned back
  // into the real file name.
  const std::string named = cp437::ArgFromUtf8(dir / "T€V.CFG");
  EXPECT_EQ(SaveConfig(cfg, named), dir / "T?V.CFG saved!");
  EXPECT_EQ(ReadBytes(dir / "T€V.CFG").size(), 2050u);
}

TEST_F(ConfigTest, SoundByteOtherThanTheBellIsABlank) {
  // Only 7 counts as the bell; other values, 0 and 255 among them, load as a blank.
  const std::pair<uint8_t, char> cases[] = {{7, '\a'}, {' ', ' '}, {'X', ' '}, {27, ' '}, {0, ' '}, {255, ' '}};
  for (const auto& [stored, live] : cases) {
    std::string b(2050, '\0');
    b[642] = char(stored);
    WriteBytes(path, b);
    ConfigSettings cfg;
    LoadConfig(cfg, path);
    EXPECT_EQ(cfg.soundChar, live) << int(stored);
  }
}

TEST_F(ConfigTest, ShortFileKeepsDefaultsForTheRest) {
  // The explicit length gives exactly two bytes, the scheme and the date format.
  WriteBytes(path, std::string("\x01\x02", 2));
  ConfigSettings cfg;
  LoadConfig(cfg, path);
  EXPECT_EQ(cfg.colorScheme, 1);
  EXPECT_EQ(cfg.dateFormat, 2);
  EXPECT_EQ(cfg.soundChar, 7);  // its byte is missing: the start-up value stays
  EXPECT_FALSE(cfg.showPassword);
  for (size_t i = 2; i < cfg.bytes.size(); ++i) ASSERT_EQ(cfg.bytes[i], 0) << i;
  SaveConfig(cfg, path);
  std::string b = ReadBytes(path);
  ASSERT_EQ(b.size(), 2050u);
  // The raw byte was still 0 after loading; the 7 comes from the live field at the save.
  EXPECT_EQ(b[642], 7);
}

TEST_F(ConfigTest, LongFileKeepsItsTail) {
  std::string b = fixture::BuildConfig(1, 0, true, false, 3000, 0x11);
  WriteBytes(path, b);
  ConfigSettings cfg;
  LoadConfig(cfg, path);
  cfg.dateFormat = 2;
  SaveConfig(cfg, path);
  std::string after = ReadBytes(path);
  ASSERT_EQ(after.size(), 3000u);
  // Bytes from 2050 on are not held in the settings, so the save must leave them in the file.
  EXPECT_EQ(after.substr(2050), b.substr(2050));
  EXPECT_EQ(after[1], 2);
}

TEST_F(ConfigTest, SaveCreatesAMissingFile) {
  ConfigSettings cfg;
  cfg.colorScheme = 2;
  SaveConfig(cfg, path);
  std::string b = ReadBytes(path);
  ASSERT_EQ(b.size(), 2050u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[642], 7);
}

// Ties each accessor to its place in the file. Purge records take 4 bytes, so calls entry 48 is at
// 742 + 192 = 934 and days entry 0 follows at 938. Numbers are stored low byte first: -2 starts
// with 0xFE and 365 with 109. Class and key entries take 2 bytes, and label 1 starts at 2 + 20 =
// 22.
TEST(ConfigFields, TypedViews) {
  ConfigSettings cfg;
  SetPurgeCalls(cfg, 48, -2);
  SetPurgeDays(cfg, 0, 365);
  SetGlobalClassSelect(cfg, 3, 1);
  SetGlobalKeyAction(cfg, 31, 2);
  SetKeyLabel20(cfg, 1, "Chat");
  EXPECT_EQ(PurgeCalls(cfg, 48), -2);
  EXPECT_EQ(cfg.bytes[742 + 4 * 48], 0xFE);
  EXPECT_EQ(PurgeDays(cfg, 0), 365);
  EXPECT_EQ(cfg.bytes[938], 365 & 0xFF);
  EXPECT_EQ(cfg.bytes[1185 + 6], 1);
  EXPECT_EQ(GlobalKeyAction(cfg, 31), 2);
  EXPECT_EQ(cfg.bytes[1283 + 62], 2);
  // A label comes back at its full 20 bytes with NULs after the text, so a caller has to trim it.
  EXPECT_EQ(KeyLabel20(cfg, 1), std::string("Chat") + std::string(16, '\0'));
  EXPECT_EQ(cfg.bytes[22], 'C');
  std::string log = "C:\\LOG\\TAV.LOG";
  // The bytes after the name are still 0, and the name read back must end there.
  for (size_t i = 0; i < log.size(); ++i) cfg.bytes[1347 + i] = uint8_t(log[i]);
  EXPECT_EQ(LogFileName(cfg), log);
}

}  // namespace
}  // namespace tav
