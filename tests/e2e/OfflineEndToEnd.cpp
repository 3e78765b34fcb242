#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

// The server gone for a minute while the agent tracks, and the pause made
// while it is gone: once it is back and a pass runs, the span arrives whole
// and once. The pause's failed pass shows "Sync paused" over the window's
// bottom edge, right beside the footer's sync button, when it is pressed.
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

  // A pass runs when a chunk is cut, the network path comes back, or on a
  // sign-in or quit; a server that alone came back is none of these, so the
  // person presses the footer's sync.
  startServer();
  clickAt(*window, kFooterSync.first, kFooterSync.second);
  ASSERT_TRUE(waitFor([&] { return !projectChunks().empty(); }, 120s)) << log();
  std::this_thread::sleep_for(5s);  // room for a second copy, were one sent
  const std::vector<json> chunks = projectChunks();
  for (const json& line : chunks) EXPECT_EQ(line["item"]["status"], "stored") << line;
  const double tracked = std::chrono::duration<double>(pausedAt - playedAt).count();
  EXPECT_NEAR(static_cast<double>(creditedSeconds(chunks)), tracked, 2) << chunks.size() << " chunks";
  expectOneChainPerSession(chunks);
}

}  // namespace
}  // namespace halvora::e2e
