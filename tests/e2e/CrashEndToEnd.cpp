#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

// A kill while tracking: the next start sends the span from the last
// checkpoint (every 5 s), nothing of it twice. The span runs from the
// agent's own stamp of the start to the kill, so a slow machine moves
// neither end.
TEST_F(AgentEndToEndTest, AKillWhileTrackingLosesAtMostTheCheckpointIntervalAndCountsNothingTwice) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  for (int second = 0; second < 13; ++second) {
    test::xdotool(xvfb.display(), {"key", "shift"});
    std::this_thread::sleep_for(1s);
  }
  const auto killedAt = Wall::now();
  agent->kill(SIGKILL);
  const std::optional<Wall::time_point> startedAt = loggedAt("Tracking started");
  ASSERT_TRUE(startedAt) << log();
  const double tracked = std::chrono::duration<double>(killedAt - *startedAt).count();

  startAgent();
  EXPECT_TRUE(delivered(tracked - 5 - 1)) << log();
  const std::vector<json> chunks = projectChunks();
  for (const json& line : chunks) {
    EXPECT_EQ(line["item"]["status"], "stored") << line;
    EXPECT_EQ(line["chain"]["hash"], true) << line;
  }
  const std::int64_t credited = creditedSeconds(chunks);
  EXPECT_GE(credited, tracked - 5 - 1) << "tracked " << tracked << " s";
  EXPECT_LE(credited, tracked + 1) << "tracked " << tracked << " s";
}

}  // namespace
}  // namespace halvora::e2e
