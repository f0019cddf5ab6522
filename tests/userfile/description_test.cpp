/*
 * Drives AddDescription and LoadDescription against real USER.EXT files in a temporary directory.
 * A test sets the caller's slot, adds a text, and compares the file byte by byte with an image
 * built by Entry, along with the offset that s.rec now holds. Loading goes back through that
 * offset, so a test that adds and then loads checks both directions. A refused addition must leave
 * the offset as it was and give a reason.
 */
#include "userfile/description.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_binary.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

using fixture::ReadBytes;

// The length word counts the closing NUL, and both words go low byte first: Entry(0x0102, "Again")
// is 02 01 06 00, the five letters and a NUL, 10 bytes in all.
std::string Entry(uint16_t slot, std::string_view text) {
  uint16_t n = uint16_t(text.size() + 1);
  std::string e = {char(slot & 0xFF), char(slot >> 8), char(n & 0xFF), char(n >> 8)};
  return e + std::string(text) + std::string(1, '\0');
}

// Gives three 55-column lines run together, 165 characters whatever is passed; a line left out
// becomes blanks.
std::string Lines(std::string_view a, std::string_view b = "", std::string_view c = "") {
  std::string out;
  for (std::string_view l : {a, b, c}) {
    std::string line(l);
    line.resize(55, ' ');
    out += line;
  }
  return out;
}

class DescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.base = dir / "USER";
    s.userPath = s.base + ".BBS";
    fixture::WriteUserFile(s.userPath, {fixture::MakeUser("Caller")});
    // The two bytes differ, so a slot stored high byte first would show.
    s.rec.SetLastReadSlot(0x0102);
  }
  std::string Ext() const { return dir / "USER.EXT"; }
  fixture::TempDir dir;
  UserStore s;
};

TEST_F(DescriptionTest, CreatesTheFileWithItsHeaderAndAppends) {
  std::string why;
  ASSERT_TRUE(AddDescription(s, Lines("First line", "second"), &why)) << why;
  EXPECT_EQ(s.rec.ExtOffset(), 2);
  // Trailing blanks are not stored, but the padding between lines is: 55 columns plus the 6
  // letters of "second" make 61 characters, hence a 66-byte entry and 68 as the next offset.
  const std::string first = Entry(0x0102, Lines("First line", "second").substr(0, 55 + 6));
  EXPECT_EQ(ReadBytes(Ext()), "C!" + first);

  // A second description for the same caller: two entries, the record points to the second.
  ASSERT_TRUE(AddDescription(s, Lines("Again"), &why)) << why;
  EXPECT_EQ(s.rec.ExtOffset(), int32_t(2 + first.size()));
  EXPECT_EQ(ReadBytes(Ext()), "C!" + first + Entry(0x0102, "Again"));
  EXPECT_EQ(LoadDescription(s), "Again");
}

// An entry whose offset no ExtOffset can hold (inside the header, or past
// the 32-bit range) is refused before anything is written.
TEST_F(DescriptionTest, EntryWithoutAUsableOffsetWritesNothing) {
  // Cut to 32 bits, the last size would turn into 0, the offset that stands for no description.
  for (int64_t size : {int64_t(1), int64_t(INT32_MAX) + 1, int64_t(1) << 32}) {
    SCOPED_TRACE(size);
    std::filesystem::remove(Ext());
    fixture::WriteBytes(Ext(), "C");
    std::filesystem::resize_file(Ext(), uintmax_t(size));  // sparse
    s.rec.SetExtOffset(77);
    std::string why;
    EXPECT_FALSE(AddDescription(s, Lines("text"), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(s.rec.ExtOffset(), 77);
    EXPECT_EQ(std::filesystem::file_size(Ext()), uintmax_t(size));
  }
  std::filesystem::remove(Ext());
}

TEST_F(DescriptionTest, EmptyTextStoresNothing) {
  s.rec.SetExtOffset(99);
  // No text counts as success: the offset goes to 0 and no file is created for it.
  EXPECT_TRUE(AddDescription(s, Lines(""), nullptr));
  EXPECT_EQ(s.rec.ExtOffset(), 0);
  EXPECT_FALSE(dir.Has("USER.EXT"));
}

TEST_F(DescriptionTest, FullTextIsStoredWithLength166) {
  // 55 + 55 + 54 + 1 = 165 characters, the longest text; its NUL brings the length word to 166.
  const std::string full = std::string(55, 'a') + std::string(55, 'b') + std::string(54, 'c') + "!";
  ASSERT_TRUE(AddDescription(s, full, nullptr));
  const std::string bytes = ReadBytes(Ext());
  EXPECT_EQ(uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8, 166);
  EXPECT_EQ(bytes.size(), 2u + 4u + 166u);
  EXPECT_EQ(LoadDescription(s), full);
  // A longer text is cut, so the entry stays readable.
  ASSERT_TRUE(AddDescription(s, full + "extra", nullptr));
  EXPECT_EQ(LoadDescription(s), full);
}

TEST_F(DescriptionTest, AppendsToAnExistingFileWhateverItsCase) {
  std::filesystem::remove(s.userPath);
  fixture::WriteUserFile(dir / "user.bbs", {fixture::MakeUser("Caller")});
  fixture::WriteBytes(dir / "user.ext", "C!" + Entry(5, "old"));
  ASSERT_TRUE(AddDescription(s, Lines("new"), nullptr));
  // The old entry takes 4 + 3 + 1 = 8 bytes after the 2-byte header.
  EXPECT_EQ(s.rec.ExtOffset(), 2 + 8);
  EXPECT_EQ(ReadBytes(dir / "user.ext"), "C!" + Entry(5, "old") + Entry(0x0102, "new"));
  EXPECT_FALSE(dir.Has("USER.EXT"));
}

TEST_F(DescriptionTest, AnEmptyExistingFileGetsItsHeaderBack) {
  fixture::WriteBytes(Ext(), "");
  std::string why;
  ASSERT_TRUE(AddDescription(s, Lines("text"), &why)) << why;
  EXPECT_EQ(s.rec.ExtOffset(), 2);
  EXPECT_EQ(ReadBytes(Ext()), "C!" + Entry(0x0102, "text"));
  EXPECT_EQ(LoadDescription(s), "text");
}

TEST_F(DescriptionTest, FailureKeepsTheOldOffset) {
  // No file of this base at all: nothing is created.
  s.base = dir / "NOBODY";
  s.rec.SetExtOffset(1234);
  std::string why;
  EXPECT_FALSE(AddDescription(s, Lines("text"), &why));
  EXPECT_EQ(s.rec.ExtOffset(), 1234);
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(dir.Has("NOBODY.EXT"));

  // The description file cannot be written (a directory stands in its place).
  s.base = dir / "USER";
  std::filesystem::create_directory(Ext());
  // Cleared so that the message of the first refusal cannot pass for one from the second.
  why.clear();
  EXPECT_FALSE(AddDescription(s, Lines("text"), &why));
  EXPECT_EQ(s.rec.ExtOffset(), 1234);
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace tav
