#include "core/watchdog/ShellRelauncher.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace halvora {
namespace {

TEST(ShellRelauncherTest, WithoutAnExecutableOnlyExitsWithStatus70) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ShellRelauncher(std::nullopt).relaunchAndExit();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 70);
}

}  // namespace
}  // namespace halvora
