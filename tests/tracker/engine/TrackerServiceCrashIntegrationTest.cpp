// A tracking session killed at random moments (ticks, checkpoint writes,
// cadence flushes, and replays too), or at the moment a flush has put its
// chunks into the outbox but not yet deleted the checkpoint, loses nothing
// beyond the last checkpoint interval and queues no second twice: after
// every kill a fresh process replays what was left, and the queued chunks
// cover the session without a gap up to within 5 credited seconds of the
// last second the session reported, none overlapping another.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/time/TimeFormat.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Waits for the process; true when SIGKILL ended it.
bool reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

long long secondsOf(const std::string& wire) {
  return std::chrono::duration_cast<std::chrono::seconds>(TimeFormat::parseWireText(wire).value().time_since_epoch())
      .count();
}

std::vector<std::pair<long long, long long>> queuedSpans(const fs::path& queueFile) {
  std::vector<std::pair<long long, long long>> spans;
  std::ifstream in(queueFile);
  if (in) {
    for (const json& chunk : json::parse(in))
      spans.emplace_back(secondsOf(chunk.at("started_at")), secondsOf(chunk.at("ended_at")));
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

// How far from `from` the queued chunks cover time without a gap.
long long coveredUntil(const std::vector<std::pair<long long, long long>>& spans, long long from) {
  long long reached = from;
  for (const auto& [start, end] : spans)
    if (start <= reached) reached = std::max(reached, end);
  return reached;
}

// The seconds queued more than once.
long long overlappingSeconds(const std::vector<std::pair<long long, long long>>& spans) {
  long long overlap = 0, reached = std::numeric_limits<long long>::min();
  for (const auto& [start, end] : spans) {
    if (start < reached) overlap += std::min(reached, end) - start;
    reached = std::max(reached, end);
  }
  return overlap;
}

// Runs `kills` rounds of a session in `mode` ("run": killed here after a
// random delay; "window": kills itself right after a flush's append), each
// followed by a replay (now and then one killed part-way first), and checks
// the outbox after every round.
void killAndReplay(const std::string& mode, int kills, long longestRunMicros) {
  test::TempDir dir;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const long long firstStart = secondsOf("2026-01-15 08:00:00");

  int killed = 0, flushedRounds = 0;
  long long overlap = 0;
  for (int round = 0; killed < kills; ++round) {
    ASSERT_LT(round, 2 * kills);
    fs::remove(dir / "track-queue.json");
    fs::remove(dir / "progress");
    const long long start = firstStart + round * 3600LL;

    const pid_t session = test::startReadyHelper(
        "tracker_session_runner", {dir.path().string(), mode, std::to_string(start), std::to_string(random())});
    ASSERT_GT(session, 0) << "round " << round;
    if (mode == "run") {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<long>(0, longestRunMicros)(random)));
      ::kill(session, SIGKILL);
    }
    ASSERT_TRUE(reap(session)) << "round " << round << ": the session ended by itself";
    ++killed;

    long long reported = start;
    if (std::ifstream progress(dir / "progress"); progress) progress >> reported;
    if (reported < start) reported = start;  // killed before its first report
    if (fs::exists(dir / "track-queue.json")) ++flushedRounds;

    const std::string now = std::to_string(reported + 10);
    if (random() % 4 == 0) {
      // A replay killed part-way: the next one must still find everything.
      const pid_t replay = test::startReadyHelper("tracker_session_runner", {dir.path().string(), "replay", now});
      ASSERT_GT(replay, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, 3000)(random)));
      ::kill(replay, SIGKILL);
      if (reap(replay)) ++killed;
    }
    const pid_t replay = test::startReadyHelper("tracker_session_runner", {dir.path().string(), "replay", now});
    ASSERT_GT(replay, 0);
    ASSERT_FALSE(reap(replay));
    EXPECT_FALSE(fs::exists(dir / "tracking-checkpoint-zelt.json")) << "round " << round;

    const auto spans = queuedSpans(dir / "track-queue.json");
    EXPECT_GE(coveredUntil(spans, start), reported - 5)
        << "round " << round << ": session from " << start << " reported " << reported;
    EXPECT_EQ(overlappingSeconds(spans), 0) << "round " << round;
    overlap += overlappingSeconds(spans);
  }
  ::testing::Test::RecordProperty("kills", killed);
  ::testing::Test::RecordProperty("roundsWithAFlush", flushedRounds);
  ::testing::Test::RecordProperty("overlappingSeconds", static_cast<int>(overlap));
}

TEST(TrackerServiceCrashIntegrationTest, KilledSessionsLoseNothingBeyondOneCheckpointInterval) {
  // Long enough for a session to pass its first cadence flush (600 to 719
  // virtual seconds) in most rounds on a slow disk.
  killAndReplay("run", 200, 1'200'000);
}

TEST(TrackerServiceCrashIntegrationTest, KilledBetweenAFlushAndItsCheckpointDeleteQueuesEachSecondOnce) {
  killAndReplay("window", 200, 0);
}

}  // namespace
}  // namespace halvora
