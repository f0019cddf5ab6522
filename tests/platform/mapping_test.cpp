/*
 * Exercises file mappings in two ways: stores through a writable mapping must reach the file and
 * change nothing else, and a read past the end of a file that has shrunk must come back as a false
 * result instead of killing the process. Both tests fill a file with 'x' in a temporary directory,
 * open it as a File and map it. The second also compares the SIGBUS mask and handler before and
 * after the access.
 */
#include "platform/mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_binary.h"

namespace tav::fs {
namespace {

using fixture::TempDir;

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Touch {
  const uint8_t* at;
  // Volatile keeps the store, and with it the mapped read that feeds it, from being optimised
  // away.
  volatile uint8_t seen;
};
void ReadOneByte(void* context) {
  Touch& t = *static_cast<Touch*>(context);
  t.seen = *t.at;
}

TEST(Mapping, AWritableMappingChangesOnlyTheBytesStoredAtAnyOffset) {
  TempDir dir;
  const std::string path = dir / "F";
  std::string bytes(3 * 4096 + 100, 'x');
  Put(path, bytes);
  File file(path, Mode::kReadWrite);
  {
    // Offset 4103 is 7 bytes into the second 4096-byte page. The 8192 bytes end at 12294, in the
    // fourth page, and leave 93 bytes of the file after them.
    std::optional<Mapping> m = Mapping::Map(file, 4096 + 7, 2 * 4096, true);  // not on a page
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), 2u * 4096);
    EXPECT_EQ(m->data()[0], 'x');
    m->data()[0] = 'A';
    m->data()[2 * 4096 - 1] = 'B';
  }
  bytes[4096 + 7] = 'A';
  // The last mapped byte, index 8191, is file offset 4103 + 8191 = 12294, or 3 * 4096 + 6.
  bytes[3 * 4096 + 6] = 'B';
  EXPECT_EQ(dir.Read("F"), bytes);
}

TEST(Mapping, AFileCutShortUnderTheMappingEndsTheAccessNotTheProcess) {
  TempDir dir;
  const std::string path = dir / "F";
  Put(path, std::string(4 * 4096, 'x'));
  File file(path, Mode::kRead);
  std::optional<Mapping> m = Mapping::Map(file, 0, 4 * 4096, false);
  ASSERT_TRUE(m);
  Touch inside{m->data(), 0};
  EXPECT_TRUE(RunMappedAccess(ReadOneByte, &inside));
  EXPECT_EQ(inside.seen, 'x');

  std::filesystem::resize_file(path, 4096);  // another program cuts the file
  // Offset 12288 is in a page wholly beyond the new end, so reading it raises SIGBUS. In the page
  // that holds the end, a read past it would just give zeros.
  Touch beyond{m->data() + 3 * 4096, 0};
  struct sigaction was {};
  sigaction(SIGBUS, nullptr, &was);
  // A blocked SIGBUS must not end the process either.
  sigset_t bus, before;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  sigprocmask(SIG_BLOCK, &bus, &before);
  EXPECT_FALSE(RunMappedAccess(ReadOneByte, &beyond));
  sigset_t after;
  sigprocmask(SIG_SETMASK, &before, &after);
  EXPECT_TRUE(sigismember(&after, SIGBUS));  // the mask as it was
  struct sigaction now {};
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_handler, was.sa_handler);  // the handler as it was
}

}  // namespace
}  // namespace tav::fs
