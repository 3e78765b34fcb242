#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

// A kill while tracking: the next start sends the span from the last
// checkpoint (every 5 s), nothing of it twice.
TEST_F(AgentEndToEndTest, AKillWhileTrackingLosesAtMostTheCheckpointIntervalAndCountsNothingTwice) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  const auto playedAt = std::chrono::system_clock::now();
  for (int second = 0; second < 13; ++second) {
    test::xdotool(xvfb.display(), {"key", "shift"});
    std::this_thread::sleep_for(1s);
  }
  const auto killedAt = std::chrono::system_clock::now();
  agent->kill(SIGKILL);
  const double tracked = std::chrono::duration<double>(killedAt - playedAt).count();

  startAgent();
  ASSERT_TRUE(waitFor([&] { return !projectChunks().empty(); }, 120s)) << log();
  // Room for a second copy to arrive, were one sent.
  std::this_thread::sleep_for(5s);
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
