/*
 * Tests the names of tag files and their deletion by slot number. The deletion tests fill a
 * temporary directory, pass a list of slots, and check both the returned count and what is left.
 */
#include "maintenance/tag_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/run_binary.h"

namespace tav::maint {
namespace {

namespace stdfs = std::filesystem;
using fixture::TempDir;

TEST(TagFileName, IsTheSlotInEightUpperCaseHexDigits) {
  EXPECT_EQ(TagFileName(1), "00000001.DAT");
  // 26 is 1A in hex, which also shows that the letters are upper case.
  EXPECT_EQ(TagFileName(26), "0000001A.DAT");
  EXPECT_EQ(TagFileName(65535), "0000FFFF.DAT");
}

TEST(DeleteTagFiles, DeletesTheListedSlotsFilesWhateverTheirCase) {
  TempDir dir;
  stdfs::create_directories(dir / "Dats");
  for (const char* name :
       {"00000001.DAT", "0000001a.dat", "0000FFFF.DAT", "00000002.DAT", "0000001A.BAK"})
    std::ofstream(dir / ("Dats/" + std::string(name))) << "tags";
  stdfs::create_directories(dir / "Dats/00000003.DAT");  // not a tag file

  // The directory on disk is "Dats", so its name too must be found whatever its case, and through
  // backslashes. Slots 1, 26 and 65535 have files, 3 is a directory and 4 has nothing, which makes
  // 3.
  EXPECT_EQ(DeleteTagFiles(dir.path() + "\\dats\\", {1, 26, 65535, 3, 4}), 3u);
  std::vector<std::string> left;
  for (const auto& e : stdfs::directory_iterator(dir / "Dats"))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"00000002.DAT", "00000003.DAT", "0000001A.BAK"}));
}

TEST(DeleteTagFiles, AMissingDirectoryDeletesNothing) {
  TempDir dir;
  EXPECT_EQ(DeleteTagFiles(dir / "Dats", {1}), 0u);
  EXPECT_FALSE(dir.Has("Dats"));
}

}  // namespace
}  // namespace tav::maint
