/*
 * Checks that FromMain turns argc and argv into an argument list without the program name, and
 * that getenv answers for a set and an unset variable.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tav {
namespace {

TEST(ProcessEnv, FromMainTakesArgumentsAfterTheNameAndReadsTheEnvironment) {
  char a0[] = "tav", a1[] = "/u/srv/bbs/user", a2[] = "-p";
  char* argv[] = {a0, a1, a2, nullptr};
  const ProcessEnv env = ProcessEnv::FromMain(3, argv);
  EXPECT_EQ(env.args, (std::vector<std::string>{"/u/srv/bbs/user", "-p"}));
  // Set after env was built, so a copy of the environment taken by FromMain would miss it.
  setenv("TAV_PROCESS_TEST", "C:\\COR\\COR.PRM", 1);
  EXPECT_EQ(env.getenv("TAV_PROCESS_TEST"), "C:\\COR\\COR.PRM");
  unsetenv("TAV_PROCESS_TEST");
  EXPECT_EQ(env.getenv("TAV_PROCESS_TEST"), std::nullopt);
}

}  // namespace
}  // namespace tav
