// A tracking session killed at random moments (ticks, checkpoint writes,
// cadence flushes, and replays too) loses no tracked time beyond the last
// checkpoint interval: after every kill a fresh process replays what was
// left, and the queued chunks cover the session without a gap up to within
// 5 credited seconds of the last second the session reported. A chunk
// queued twice is acceptable; a missing second is not.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// How far from `from` the queued chunks cover time without a gap.
long long coveredUntil(const fs::path& queueFile, long long from) {
  std::vector<std::pair<long long, long long>> spans;
  std::ifstream in(queueFile);
  if (in) {
    for (const json& chunk : json::parse(in))
      spans.emplace_back(secondsOf(chunk.at("started_at")), secondsOf(chunk.at("ended_at")));
  }
  std::sort(spans.begin(), spans.end());
  long long reached = from;
  for (const auto& [start, end] : spans)
    if (start <= reached) reached = std::max(reached, end);
  return reached;
}

TEST(TrackerServiceCrashIntegrationTest, KilledSessionsLoseNothingBeyondOneCheckpointInterval) {
  test::TempDir dir;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Long enough for a session to pass its first cadence flush (600 to 719
  // virtual seconds) in most rounds on a slow disk.
  constexpr long kLongestRunMicros = 1'200'000;
  constexpr int kKills = 200;
  const long long firstStart = secondsOf("2026-01-15 08:00:00");

  int kills = 0, flushedRounds = 0;
  for (int round = 0; kills < kKills; ++round) {
    ASSERT_LT(round, 2 * kKills);
    fs::remove(dir / "track-queue.json");
    fs::remove(dir / "progress");
    const long long start = firstStart + round * 3600LL;

    const pid_t session = test::startReadyHelper(
        "tracker_session_runner", {dir.path().string(), "run", std::to_string(start), std::to_string(random())});
    ASSERT_GT(session, 0) << "round " << round;
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, kLongestRunMicros)(random)));
    ::kill(session, SIGKILL);
    ASSERT_TRUE(reap(session)) << "round " << round << ": the session ended by itself";
    ++kills;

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
      if (reap(replay)) ++kills;
    }
    const pid_t replay = test::startReadyHelper("tracker_session_runner", {dir.path().string(), "replay", now});
    ASSERT_GT(replay, 0);
    ASSERT_FALSE(reap(replay));
    EXPECT_FALSE(fs::exists(dir / "tracking-checkpoint-zelt.json")) << "round " << round;

    EXPECT_GE(coveredUntil(dir / "track-queue.json", start), reported - 5)
        << "round " << round << ": session from " << start << " reported " << reported;
  }
  RecordProperty("kills", kills);
  RecordProperty("roundsWithAFlush", flushedRounds);
}

}  // namespace
}  // namespace halvora
