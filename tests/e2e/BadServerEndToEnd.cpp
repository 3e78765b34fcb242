#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

// Garbage, 500s and refused proofs in turn while a task is tracked: each
// delivery attempt shows "Sync paused" and stores nothing. A slow server then
// shows the retry in progress, and once it answers well every tracked second
// has arrived once, in one unbroken chain.
TEST_F(AgentEndToEndTest, ABadServerShowsEachFaultLosesNothingAndRecovers) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));

  for (const char* mode : {"error", "garbage", "refuse_proofs"}) {
    SCOPED_TRACE(mode);
    ASSERT_NO_FATAL_FAILURE(fault({{"mode", mode}}));
    std::this_thread::sleep_for(2s);  // a little tracked time for the chunk
    const std::size_t stored = projectChunks().size();
    clickAt(*window, kFooterSync.first, kFooterSync.second);
    shows(*window, Card::paused, testName() + "-" + mode + ".png", 20s);
    EXPECT_TRUE(quiet());
    EXPECT_EQ(projectChunks().size(), stored) << "nothing is stored while the server misbehaves";
  }
  bool faultedUpload = false;
  for (const json& line : requests("/api/tracks/batch")) faultedUpload |= line.contains("fault");
  EXPECT_TRUE(faultedUpload) << "the chunks met the faults";

  // Slow answers for a while: the retry of the backlog shows its progress,
  // then, once answered, that all is caught up.
  ASSERT_NO_FATAL_FAILURE(fault({{"mode", "slow"}, {"delay_ms", 3000}, {"seconds", 20}}));
  clickAt(*window, kFooterSync.first, kFooterSync.second);
  shows(*window, Card::inProgress, testName() + "-slow.png", 20s);
  shows(*window, Card::caughtUp, testName() + "-caught-up.png", 90s);

  clickAt(*window, kCardPlayPause.first, kCardPlayPause.second);
  ASSERT_TRUE(waitFor([&] { return loggedAt("Tracking stopped").has_value(); }, 30s)) << log();
  clickAt(*window, kFooterSync.first, kFooterSync.second);
  // The span by the agent's own stamps of the play and the pause.
  const double tracked =
      std::chrono::duration<double>(*loggedAt("Tracking stopped") - loggedAt("Tracking started").value()).count();
  ASSERT_TRUE(delivered(tracked - 2)) << creditedSeconds(projectChunks()) << " of " << tracked << " s\n" << log();

  const std::vector<json> chunks = projectChunks();
  for (const json& line : chunks) EXPECT_EQ(line["item"]["status"], "stored") << line;
  EXPECT_NEAR(static_cast<double>(creditedSeconds(chunks)), tracked, 2) << chunks.size() << " chunks";
  expectOneChainPerSession(chunks);
}

}  // namespace
}  // namespace halvora::e2e
