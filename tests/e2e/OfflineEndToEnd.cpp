#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

// The server gone for a minute while the agent tracks, and the pause made
// while it is gone: once it is back the span arrives whole and once, with
// nobody pressing anything.
TEST_F(AgentEndToEndTest, AMinuteWithoutTheServerArrivesOnceItIsBack) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  const auto playedAt = std::chrono::system_clock::now();
  server.reset();
  for (int second = 0; second < 60; ++second) {
    test::xdotool(xvfb.display(), {"key", "shift"});
    std::this_thread::sleep_for(1s);
  }
  clickAt(*window, kCardPlayPause.first, kCardPlayPause.second);
  const auto pausedAt = std::chrono::system_clock::now();
  ASSERT_TRUE(waitFor([&] { return log().find("Tracking stopped") != std::string::npos; }, 30s)) << log();
  std::this_thread::sleep_for(5s);
  EXPECT_TRUE(projectChunks().empty());

  // With the timer paused no chunk is cut and the network path never
  // changed: the retry after the pause's failed pass sends the span. Passes
  // that failed during the outage have grown the back-off, never beyond
  // 5 minutes.
  startServer();
  ASSERT_TRUE(waitFor([&] { return !projectChunks().empty(); }, 330s)) << log();
  std::this_thread::sleep_for(5s);  // room for a second copy, were one sent
  const std::vector<json> chunks = projectChunks();
  for (const json& line : chunks) EXPECT_EQ(line["item"]["status"], "stored") << line;
  const double tracked = std::chrono::duration<double>(pausedAt - playedAt).count();
  EXPECT_NEAR(static_cast<double>(creditedSeconds(chunks)), tracked, 2) << chunks.size() << " chunks";
  expectOneChainPerSession(chunks);
}

}  // namespace
}  // namespace halvora::e2e
