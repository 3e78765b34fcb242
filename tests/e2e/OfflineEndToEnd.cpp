#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

// The server gone for a minute while the agent tracks, and the pause made
// while it is gone: once it is back the span arrives whole and once, with
// nobody pressing anything.
TEST_F(AgentEndToEndTest, AMinuteWithoutTheServerArrivesOnceItIsBack) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  server.reset();
  for (int second = 0; second < 60; ++second) {
    test::xdotool(xvfb.display(), {"key", "shift"});
    std::this_thread::sleep_for(1s);
  }
  clickAt(*window, kCardPlayPause.first, kCardPlayPause.second);
  ASSERT_TRUE(waitFor([&] { return loggedAt("Tracking stopped").has_value(); }, 30s)) << log();
  EXPECT_TRUE(projectChunks().empty());
  // The span by the agent's own stamps of the play and the pause.
  const double tracked =
      std::chrono::duration<double>(*loggedAt("Tracking stopped") - loggedAt("Tracking started").value()).count();

  // With the timer paused no chunk is cut and the network path never
  // changed: the retry after the pause's failed pass sends the span. Passes
  // that failed during the outage have grown the back-off, never beyond
  // 5 minutes.
  startServer();
  EXPECT_TRUE(delivered(tracked - 2, 330s)) << log();
  const std::vector<json> chunks = projectChunks();
  for (const json& line : chunks) EXPECT_EQ(line["item"]["status"], "stored") << line;
  EXPECT_NEAR(static_cast<double>(creditedSeconds(chunks)), tracked, 2) << chunks.size() << " chunks";
  expectOneChainPerSession(chunks);
}

}  // namespace
}  // namespace halvora::e2e
