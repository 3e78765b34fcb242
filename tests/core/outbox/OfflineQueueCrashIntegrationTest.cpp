#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/models/TrackPayload.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "platform/time/TimeFormat.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Starts the drainer over `folder` and waits until it has loaded the queue.
// Returns its pid, or -1 when it could not be started or never got ready.
// `dieAt`, when given, is the moment it kills itself (see the helper).
pid_t startDrainer(const fs::path& folder, const std::string& url, const std::string& dieAt = "") {
  std::vector<std::string> arguments = {folder.string(), url};
  if (!dieAt.empty()) arguments.push_back(dieAt);
  return test::startReadyHelper("offline_queue_drainer", arguments);
}

// The "started_at" texts of the chunks the queue file holds.
std::set<std::string> queuedChunks(const fs::path& file) {
  std::set<std::string> queued;
  for (const json& chunk : json::parse(AtomicFile::read(file).value())) queued.insert(chunk.at("started_at"));
  return queued;
}

// The n-th minute-long chunk of a morning, named by its "started_at".
TrackPayload minuteChunk(int n) {
  const WallTime base = std::chrono::sys_days(std::chrono::year(2026) / 1 / 15) + 8h;
  TrackPayload chunk;
  chunk.startedAt = TimeFormat::wireText(base + std::chrono::seconds(60 * n));
  chunk.endedAt = TimeFormat::wireText(base + std::chrono::seconds(60 * n + 60));
  chunk.timeInSeconds = chunk.totalTime = 60;
  return chunk;
}

// A drain killed at any moment loses no chunk: each one the queue was seeded
// with is, after every kill, still in the queue file or was accepted by the
// server (sent twice is fine, missing is not). The server refuses every
// fourth upload, so drains also stop and move their head chunk to the back.
TEST(OfflineQueueCrashIntegrationTest, KilledDrainNeverLosesAChunk) {
  test::TempDir dir;
  const fs::path queueFile = dir / "track-queue.json";
  test::TestHttpServer server;
  std::mutex acceptedMutex;
  std::set<std::string> accepted;
  std::atomic<unsigned> answers{0};
  server.handle("POST", "/api/tracks", [&](const test::TestHttpServer::RecordedRequest& request) {
    if (answers++ % 4 == 3) return test::TestHttpServer::Answer{.status = 503};
    const std::string startedAt = json::parse(request.body).at("started_at");
    std::lock_guard lock(acceptedMutex);
    accepted.insert(startedAt);
    return test::TestHttpServer::Answer{.status = 200, .body = "{}"};
  });

  constexpr int kChunksPerSeed = 10;
  constexpr int kKills = 200;
  int seeded = 0;
  std::set<std::string> outstanding;  // seeded, not yet known to be accepted
  auto seed = [&] {
    json chunks = json::array();
    for (int i = 0; i < kChunksPerSeed; ++i, ++seeded) {
      const TrackPayload chunk = minuteChunk(seeded);
      chunks.push_back(chunk);
      outstanding.insert(chunk.startedAt);
    }
    return StoreFile::save(queueFile, chunks);
  };

  const unsigned randomSeed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(randomSeed));
  std::mt19937 random(randomSeed);
  // The drainer is killed at a random moment of this window after it got
  // ready. How long a drain lasts depends on the disk (an fsync on tmpfs is
  // nearly free), so the window follows it: it shrinks whenever the drainer
  // finished first and grows back slowly after a kill, which keeps most
  // kills inside a drain on any machine.
  constexpr double kLongestWindowMicros = 20'000;
  double windowMicros = kLongestWindowMicros;

  ASSERT_TRUE(seed());
  int kills = 0;
  int rounds = 0;
  int emptied = 0;
  for (int round = 0; kills < kKills; ++round) {
    ASSERT_LT(round, 2 * kKills) << "the drainer keeps finishing before it is killed";
    pid_t pid = startDrainer(dir.path(), server.url("/api/tracks"));
    ASSERT_GT(pid, 0) << "round " << round << ": drainer did not start or never got ready";
    const double runMicros = std::uniform_real_distribution<double>(0, windowMicros)(random);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(runMicros)));
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++kills;
      windowMicros = std::min(windowMicros * 1.05, kLongestWindowMicros);
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
      windowMicros = std::max(windowMicros * 0.8, 50.0);
    }
    ++rounds;

    const std::set<std::string> queued = queuedChunks(queueFile);
    std::lock_guard lock(acceptedMutex);
    for (auto it = outstanding.begin(); it != outstanding.end();) {
      const bool inQueue = queued.contains(*it);
      ASSERT_TRUE(inQueue || accepted.contains(*it)) << "round " << round << ": chunk " << *it << " was lost";
      it = inQueue ? std::next(it) : outstanding.erase(it);
    }
    if (queued.empty()) {
      ++emptied;
      ASSERT_TRUE(seed());
    }
  }
  RecordProperty("kills", kills);
  RecordProperty("rounds", rounds);
  RecordProperty("queueEmptied", emptied);
  RecordProperty("chunksSeeded", seeded);
}

// Kills at the journal's moments: just after a line was synced (or the
// temporary file that becomes the journal), in a rewrite of the queue file
// before it takes its place, and after it did but before the journal was
// reset. After each, the queue a start finds holds every chunk the server has
// not accepted and, of those it accepted, at most the one in flight; the run
// that follows delivers the rest, so a chunk reaches the server at most twice.
TEST(OfflineQueueCrashIntegrationTest, KillsAroundTheJournalLoseNothingAndResendOnlyTheChunkInFlight) {
  const std::vector<std::string> moments = {"journal:1", "journal:2", "journal:5", "fold:1",
                                            "folded:1",  "fold:2",    "folded:3"};
  constexpr int kChunks = 16;
  for (const std::string& moment : moments) {
    SCOPED_TRACE(moment);
    test::TempDir dir;
    const fs::path queueFile = dir / "track-queue.json";
    test::TestHttpServer server;
    std::mutex acceptedMutex;
    std::map<std::string, int> accepted;  // started_at -> times
    server.handle("POST", "/api/tracks", [&](const test::TestHttpServer::RecordedRequest& request) {
      std::lock_guard lock(acceptedMutex);
      ++accepted[json::parse(request.body).at("started_at")];
      return test::TestHttpServer::Answer{.status = 200, .body = "{}"};
    });
    json chunks = json::array();
    std::set<std::string> seeded;
    for (int i = 0; i < kChunks; ++i) {
      const TrackPayload chunk = minuteChunk(i);
      chunks.push_back(chunk);
      seeded.insert(chunk.startedAt);
    }
    ASSERT_TRUE(StoreFile::save(queueFile, chunks));

    const pid_t dying = startDrainer(dir.path(), server.url("/api/tracks"), moment);
    ASSERT_GT(dying, 0);
    const std::optional<int> status = test::waitForExit(dying, 20s);
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "the moment never came";

    {
      // What the next start finds, once it has folded the journal in.
      ClockSkewMonitor monitor(Clock::system());
      ServerClock serverClock(Clock::system(), monitor);
      PendingTaskQueue tasks(dir.path());
      OfflineQueue restarted(dir.path(), Clock::system(), monitor, serverClock, tasks);
      restarted.count();
    }
    EXPECT_FALSE(fs::exists(dir / "track-queue-delivered.txt"));
    const std::set<std::string> queued = queuedChunks(queueFile);
    {
      std::lock_guard lock(acceptedMutex);
      int acceptedAndQueued = 0;
      for (const std::string& chunk : seeded) {
        EXPECT_TRUE(queued.contains(chunk) || accepted.contains(chunk)) << "chunk " << chunk << " was lost";
        if (queued.contains(chunk) && accepted.contains(chunk)) ++acceptedAndQueued;
      }
      EXPECT_LE(acceptedAndQueued, 1) << "delivered chunks are queued again";
    }

    const pid_t finishing = startDrainer(dir.path(), server.url("/api/tracks"));
    ASSERT_GT(finishing, 0);
    const std::optional<int> finished = test::waitForExit(finishing, 20s);
    ASSERT_TRUE(finished && WIFEXITED(*finished) && WEXITSTATUS(*finished) == 0);
    std::lock_guard lock(acceptedMutex);
    int posts = 0;
    for (const std::string& chunk : seeded) {
      EXPECT_TRUE(accepted.contains(chunk)) << "chunk " << chunk << " never arrived";
      posts += accepted.contains(chunk) ? accepted.at(chunk) : 0;
    }
    EXPECT_LE(posts, kChunks + 1);
  }
}

}  // namespace
}  // namespace halvora
