#include "AgentEndToEndTest.h"

#include "platform/time/TimeFormat.h"

namespace halvora::e2e {
namespace {

// A chunk's "started_at" or "ended_at".
Wall::time_point chunkTime(const json& chunk, const char* key) {
  return TimeFormat::parseWireText(chunk.value(key, "")).value_or(Wall::time_point{});
}

// When the stand-in received the live channel's first `name` event.
std::optional<Wall::time_point> socketEventAt(const std::vector<json>& lines, const char* name) {
  for (const json& line : lines)
    if (line.value("event", "") == name) return TimeFormat::parseIso8601(line.value("at", ""));
  return std::nullopt;
}

std::string seconds(Wall::duration d) { return std::to_string(std::chrono::duration<double>(d).count()) + " s"; }

// The agent's process runs on while "asleep", unlike in a real suspend, so
// any crediting of the sleep would show in what reaches the stand-in.
TEST_F(AgentEndToEndTest, SleepClosesTheChunkBeforeTheSleepAndCreditsNothingWhileAsleep) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  const std::optional<Wall::time_point> playedAt = loggedAt("Tracking started");
  ASSERT_TRUE(playedAt) << log();
  for (int second = 0; second < 15; ++second) {
    test::xdotool(xvfb.display(), {"key", "shift"});
    std::this_thread::sleep_for(1s);
  }

  const auto sleptAt = Wall::now();
  ASSERT_EQ(login1->send("sleep"), "asleep") << log();
  const auto asleepAt = Wall::now();
  // logind lets delay inhibitors hold a sleep back for 5 s at most; the fake
  // answers at that limit when the inhibitor is still held.
  EXPECT_LT(asleepAt - sleptAt, 5s) << "the sleep inhibitor was not let go";
  // By the time the inhibitor is let go, the span up to the sleep is in the
  // outbox, or already delivered. The outbox first: a delivered chunk leaves
  // it only after the stand-in has recorded it.
  std::vector<json> kept = outboxChunks();
  for (const json& line : projectChunks()) kept.push_back(line["chunk"]);
  ASSERT_FALSE(kept.empty()) << log();
  for (const json& chunk : kept)
    EXPECT_LE(chunkTime(chunk, "ended_at"), asleepAt + 1s) << chunk;

  // The sleep stops the tracking: the live channel has the pause before the
  // wake.
  ASSERT_TRUE(waitFor([&] { return socketEventAt(records("socket.jsonl"), "tracker:pause").has_value(); }, 20s))
      << log();
  saveScreen(testName() + "-asleep.png");
  std::this_thread::sleep_until(asleepAt + 25s);
  ASSERT_EQ(login1->send("wake"), "awake");
  const auto wokeAt = Wall::now();

  // The wake does not start it again: the running time stands still, and a
  // sync pass forced from the footer finds nothing more to deliver.
  std::this_thread::sleep_for(2s);
  const std::string shownAfterWake = timeShown();
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(timeShown(), shownAfterWake) << "the running time moved after the wake";
  saveScreen(testName() + "-awake.png");
  clickAt(*window, kFooterSync.first, kFooterSync.second);
  // The agent stopped between the test's order to sleep and the fake's
  // answer: the span from the agent's own stamp of the play to each.
  const double awakeAtLeast = std::chrono::duration<double>(sleptAt - *playedAt).count();
  const double awakeAtMost = std::chrono::duration<double>(asleepAt - *playedAt).count();
  EXPECT_TRUE(delivered(awakeAtLeast - 2)) << log();

  const std::vector<json> lines = projectChunks();
  ASSERT_FALSE(lines.empty()) << log();
  std::int64_t credited = 0;
  Wall::time_point lastEnd{};
  for (const json& line : lines) {
    const json& chunk = line["chunk"];
    EXPECT_EQ(line["item"]["status"], "stored") << line;
    EXPECT_EQ(line["chain"], (json{{"hash", true}, {"follows", true}})) << line;
    // No chunk reaches into the sleep: the wire's whole seconds and the
    // agent's server-aligned clock leave a second either way.
    EXPECT_LE(chunkTime(chunk, "ended_at"), asleepAt + 1s) << chunk;
    credited += chunk["time_in_seconds"].get<std::int64_t>();
    lastEnd = std::max(lastEnd, chunkTime(chunk, "ended_at"));
  }
  // Nothing of the awake span is lost either: the chunks run up to the sleep
  // and credit the time from play to sleep (the first second is credited at
  // play).
  EXPECT_GE(lastEnd, sleptAt - 2s) << "slept at " << TimeFormat::iso8601(sleptAt, true);
  EXPECT_GE(credited, awakeAtLeast - 2) << "awake " << seconds(sleptAt - *playedAt);
  EXPECT_LE(credited, awakeAtMost + 2) << "awake " << seconds(asleepAt - *playedAt);

  const std::vector<json> socket = records("socket.jsonl");
  const auto names = socketEvents(socket);
  EXPECT_EQ(countOf(names, "tracker:play"), 1u);
  EXPECT_EQ(countOf(names, "tracker:pause"), 1u);
  const std::optional<Wall::time_point> pausedAt = socketEventAt(socket, "tracker:pause");
  ASSERT_TRUE(pausedAt);
  EXPECT_GE(*pausedAt, sleptAt);
  EXPECT_LT(*pausedAt, wokeAt);
}

}  // namespace
}  // namespace halvora::e2e
