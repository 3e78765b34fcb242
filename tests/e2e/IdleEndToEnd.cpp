#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

using Steady = std::chrono::steady_clock;

// The seeded organisation's idle threshold.
constexpr auto kIdleThreshold = 180s;

// A user plays a task, then walks away while a video plays: the player
// resets the screensaver every few seconds to keep the screen on, which is
// no input at all.
TEST_F(AgentEndToEndTest, ScreensaverResetsWhileTheUserIsAwayEndInTheIdlePromptAfterTheThreshold) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  ASSERT_FALSE(xdo({"search", "--onlyvisible", "--pid", std::to_string(agent->pid())}).empty());
  ASSERT_FALSE(idlePromptShown());
  // The last input before the user walks away, somewhere in this span.
  const auto keySent = Wall::now();
  xdoOk({"key", "shift"});
  const auto keyDone = Wall::now();

  auto nextReset = Steady::now();
  const auto idleTriggered = [&] {
    if (Steady::now() >= nextReset) {
      const ChildProcess::Result reset =
          ChildProcess::run({"/usr/bin/env", "DISPLAY=" + xvfb.display(), "/usr/bin/xset", "s", "reset"}, 20s);
      EXPECT_TRUE(reset.outcome == ChildProcess::Result::Outcome::exited && reset.waitStatus == 0);
      nextReset += 5s;
    }
    return log().find("[idle] triggered") != std::string::npos;
  };
  ASSERT_TRUE(waitFor(idleTriggered, kIdleThreshold + 60s)) << log();
  // By the agent's own stamp: the resets run in the wait above and can make
  // the test look late on a loaded machine.
  const Wall::time_point triggered = loggedAt("[idle] triggered").value();
  EXPECT_GE(triggered - keyDone, kIdleThreshold - 1s);
  EXPECT_LE(triggered - keySent, kIdleThreshold + 5s);

  EXPECT_TRUE(waitFor([&] { return idlePromptShown(); }, 10s));
  saveScreen(testName() + "-idle.png");
  // The tap's watchdog took the resets for no input too: no tap rebuilt, no
  // permission problem.
  const std::string written = log();
  EXPECT_EQ(written.find("InputMonitor watchdog"), std::string::npos) << written;
  EXPECT_EQ(written.find("tap creation failed"), std::string::npos) << written;
}

}  // namespace
}  // namespace halvora::e2e
