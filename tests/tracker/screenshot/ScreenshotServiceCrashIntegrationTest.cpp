#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "support/HelperProcess.h"
#include "support/XvfbServer.h"
#include "tracker/screenshot/ScreenshotServiceHarness.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScreenshotServiceHarness;
using test::TestHttpServer;

const WallTime kRunsBase = std::chrono::sys_days(std::chrono::year(2026) / 1 / 1);

// A shot's run and number, from its takenAt (see screenshot_uploader).
std::pair<int, int> shotOf(const std::string& takenAt) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           TimeFormat::parseWireText(takenAt).value() - kRunsBase)
                           .count();
  return {static_cast<int>(seconds / 100000), static_cast<int>(seconds % 100000)};
}

// The takenAt of every shot staged with both files. A delivered shot loses
// its image first, so a kill can leave its metadata alone for a moment.
std::set<std::string> stagedShots(const fs::path& pending) {
  std::set<std::string> staged;
  std::error_code error;
  for (fs::directory_iterator it(pending, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".meta.json")) continue;
    const auto meta = PendingMeta::decode(AtomicFile::read(it->path()).value_or(""));
    EXPECT_TRUE(meta) << name << " does not decode";
    const std::string id = name.substr(0, name.size() - std::string(".meta.json").size());
    if (meta && fs::exists(pending / (id + ".webp"))) staged.insert(meta->takenAt);
  }
  return staged;
}

// Staged metadata files, counted while a helper may be removing them.
std::size_t stagedCount(const fs::path& pending) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(pending, error), end; !error && it != end; it.increment(error))
    count += it->path().filename().string().ends_with(".meta.json");
  return count;
}

// A helper that captures and uploads is killed at random moments, 200
// times. After every kill, each shot it staged is either still staged with
// both files or was received by the server (twice is fine); shots are
// staged one after another, so every shot before the newest one seen must
// be accounted for. Afterwards a start leaves no image without metadata.
TEST(ScreenshotServiceCrashIntegrationTest, KilledUploaderLosesNoShot) {
  test::XvfbServer xvfb(320, 200);
  ASSERT_TRUE(xvfb.running());
  test::TempDir dir;
  const fs::path pending = dir / ScreenshotService::pendingFolderName;

  TestHttpServer server;
  std::mutex receivedMutex;
  std::set<std::string> received;
  std::atomic<unsigned> answers{0};
  server.handle("POST", "/api/proof/challenge", [](const TestHttpServer::RecordedRequest&) {
    return TestHttpServer::Answer{.body = R"({"data":{"challenge_id":"c","nonce":"n"}})"};
  });
  server.handle("POST", "/api/tracks/screenshot", [&](const TestHttpServer::RecordedRequest& request) {
    if (answers++ % 4 == 3) return TestHttpServer::Answer{.status = 503};
    std::lock_guard lock(receivedMutex);
    for (const auto& part : request.formParts)
      if (part.name == "screenshots_meta[0][taken_at]") received.insert(part.content);
    return TestHttpServer::Answer{.body = "{}"};
  });

  const unsigned randomSeed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(randomSeed));
  std::mt19937 random(randomSeed);
  // The window adapts as in the chunk outbox's crash test: it shrinks when
  // the helper was killed late (many shots) and grows otherwise, up to a
  // second, so that on a loaded machine it reaches the first shot too.
  constexpr double kLongestWindowMicros = 1'000'000;
  double windowMicros = 150'000;
  constexpr int kKills = 200;
  // Kills during upload passes let the backlog grow; at its cap the service
  // drops the oldest shots on purpose. A run that finds the backlog near the
  // cap is killed only once it has sent most of it.
  constexpr std::size_t kDrainAbove = AppConfig::screenshotBacklogMax * 3 / 4;
  constexpr std::size_t kDrainedAt = AppConfig::screenshotBacklogMax / 4;
  std::set<std::string> stagedBefore;
  int shots = 0;
  for (int run = 0; run < kKills; ++run) {
    const pid_t pid = test::startReadyHelper(
        "screenshot_uploader", {dir.path().string(), xvfb.display(), server.url("/api"), std::to_string(run)});
    ASSERT_GT(pid, 0) << "run " << run << ": helper did not start";
    if (stagedBefore.size() > kDrainAbove) {
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (stagedCount(pending) > kDrainedAt && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long>(std::uniform_real_distribution<double>(0, windowMicros)(random))));
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "run " << run << ": status " << status;

    const std::set<std::string> staged = stagedShots(pending);
    std::lock_guard lock(receivedMutex);
    for (const std::string& shot : stagedBefore)
      ASSERT_TRUE(staged.contains(shot) || received.contains(shot)) << "run " << run << ": staged shot " << shot << " lost";
    int newest = -1;
    std::map<int, std::string> thisRun;
    std::set<std::string> seen = staged;
    seen.insert(received.begin(), received.end());
    for (const std::string& shot : seen)
      if (auto [r, n] = shotOf(shot); r == run) {
        newest = std::max(newest, n);
        thisRun[n] = shot;
      }
    for (int n = 0; n < newest; ++n) ASSERT_TRUE(thisRun.contains(n)) << "run " << run << ": shot " << n << " lost";
    shots += newest + 1;
    windowMicros = newest > 3 ? std::max(windowMicros * 0.8, 5'000.0) : std::min(windowMicros * 1.1, kLongestWindowMicros);
    stagedBefore = staged;
  }
  RecordProperty("shots", shots);
  EXPECT_GT(shots, kKills / 2) << "most helpers were killed before their first shot";

  ScreenshotServiceHarness h;
  h.support = dir.path();
  h.clock.setWall(std::chrono::system_clock::now() + 2min);
  h.service().start(1, 3, 300, 180);
  for (const std::string& name : ScreenshotServiceHarness::names(pending)) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    if (name.ends_with(".webp")) {
      EXPECT_TRUE(fs::exists(pending / (name.substr(0, name.size() - 5) + ".meta.json"))) << name;
    }
  }
  h.service().stop();
}

}  // namespace
}  // namespace halvora
