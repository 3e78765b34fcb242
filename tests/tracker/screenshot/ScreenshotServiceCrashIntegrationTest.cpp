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
  h.executor.runUntilIdle();
  for (const std::string& name : ScreenshotServiceHarness::names(pending)) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    if (name.ends_with(".webp")) {
      EXPECT_TRUE(fs::exists(pending / (name.substr(0, name.size() - 5) + ".meta.json"))) << name;
    }
  }
  h.service().stop();
}

// Two users' shots around a sign-out or a restore that the helper
// screenshot_owner_steps dies in. The server records which user's session
// sent each shot. Cy's sessions carry no user id: the server tells them
// apart by their tokens' numbers, 5 and then 6.
class TwoUsersShots {
 public:
  static constexpr std::int64_t ada = 42;
  static constexpr std::int64_t bob = 7;
  static constexpr std::int64_t cy = 5;
  static constexpr std::int64_t cyLater = 6;
  enum class Outage { stalled, refusing, none };

  TwoUsersShots() {
    server.handle("POST", "/api/proof/challenge", [](const TestHttpServer::RecordedRequest&) {
      return TestHttpServer::Answer{.body = R"({"data":{"challenge_id":"c","nonce":"n"}})"};
    });
    server.handle("POST", "/api/tracks/screenshot", [this](const TestHttpServer::RecordedRequest& request) {
      switch (outage.load()) {
        case Outage::stalled:
          return TestHttpServer::Answer{.status = 503, .delay = 300ms};
        case Outage::refusing:
          return TestHttpServer::Answer{.status = 503};
        case Outage::none:
          break;
      }
      const std::string token = request.header("Authorization").value_or("");
      const std::int64_t sender = std::stoll(token.substr(token.find(' ') + 1));
      std::lock_guard lock(mutex);
      for (const auto& part : request.formParts)
        if (part.name == "screenshots_meta[0][taken_at]") received.emplace(part.content, sender);
      return TestHttpServer::Answer{.body = "{}"};
    });
  }

  // Four shots of `owner` (one of an older version, naming nobody; all of
  // them for a session without a user id) in `folder`, one of Bob in his
  // parked folder; returns the four takenAts.
  std::vector<std::string> stage(const fs::path& support, const fs::path& folder, std::optional<std::int64_t> owner) {
    fs::create_directories(folder);
    const fs::path bobs = support / ("parked-screenshots-zelt-" + std::to_string(bob));
    fs::create_directories(bobs);
    bobsShot = put(bobs, 9, bob);
    std::vector<std::string> shots;
    for (int n = 0; n < 4; ++n) shots.push_back(put(folder, n, n == 0 ? std::nullopt : owner));
    return shots;
  }

  // Runs the helper to its end or its kill; true when it ran to its end.
  bool run(const fs::path& support, int killAt, const std::vector<std::string>& actions) {
    std::vector<std::string> arguments = {support.string(), server.url("/api"), std::to_string(killAt)};
    arguments.insert(arguments.end(), actions.begin(), actions.end());
    const pid_t pid = test::startReadyHelper("screenshot_owner_steps", arguments);
    EXPECT_GT(pid, 0);
    const std::optional<int> status = test::waitForExit(pid, 60s);
    EXPECT_TRUE(status);
    if (!status) return false;
    const bool finished = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    EXPECT_TRUE(finished || (killAt > 0 && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL))
        << "status " << *status;
    return finished;
  }

  // Who sent the shot taken at `takenAt`, once per upload.
  std::multiset<std::int64_t> senders(const std::string& takenAt) {
    std::lock_guard lock(mutex);
    std::multiset<std::int64_t> found;
    for (auto [it, end] = received.equal_range(takenAt); it != end; ++it) found.insert(it->second);
    return found;
  }

  TestHttpServer server;
  std::atomic<Outage> outage{Outage::none};
  std::string bobsShot;

 private:
  static std::string put(const fs::path& folder, int n, std::optional<std::int64_t> owner) {
    const WallTime takenAt = kRunsBase + std::chrono::seconds(n);
    const std::string id = std::to_string(1767225600000 + n) + "-0000000" + std::to_string(n);
    EXPECT_TRUE(AtomicFile::write("image-" + std::to_string(n), folder / (id + ".webp")));
    const PendingMeta meta{
        .projectId = 1, .taskId = 3, .takenAt = TimeFormat::wireText(takenAt), .ext = "webp", .userId = owner};
    EXPECT_TRUE(AtomicFile::write(meta.encode(), folder / (id + ".meta.json")));
    return meta.takenAt;
  }

  std::mutex mutex;
  std::multimap<std::string, std::int64_t> received;
};

// Ada signs out while the server stalls (her logout's pass outlives the
// wait, so the parking waits behind it while her session goes), or signs
// in again and has her parked shots restored while it refuses them; the
// agent is killed before each file step of that in turn. Then whoever the
// next start finds signs out (its first pass may come before its sorting)
// and Bob signs in, and then Ada signs in. No shot of Ada's ever reaches
// the server under Bob's session, Bob's one only under his, and each of
// hers arrives under hers. Cy, whose session has no user id, signs out the
// same way while Bob signs in before her parking has run: her shots go out
// under that session of hers only, and do whenever it is the one the next
// start restores before her sign-out has begun its file steps.
TEST(ScreenshotServiceCrashIntegrationTest, KilledAtEveryStepNoShotGoesOutUnderAnotherUsersSession) {
  using Outage = TwoUsersShots::Outage;
  struct Scenario {
    const char* name;
    Outage outage;
    std::vector<std::string> killed;
    bool signedInBefore;
    // "42" for Ada, "noid-5" for Cy.
    std::string user = "42";
    std::vector<std::string> nextStart = {"restore"};
    // A shot's two moves each, and the session's write or removal.
    int steps = 8;
  };
  const Scenario scenarios[] = {
      {"sign-out", Outage::stalled, {"restore", "signout"}, true},
      {"restore at the next sign-in", Outage::refusing, {"restore", "signin:42"}, false},
      {"restore at the next sign-in, a pass before the next start's sorting",
       Outage::refusing,
       {"restore", "signin:42"},
       false,
       "42",
       {"session", "pass", "sort"}},
      // The sign-out's note, its removal of the session and Bob's session.
      {"sign-out without a user id, Bob signing in before its parking",
       Outage::stalled,
       {"restore", "signout", "signin:7", "abandon"},
       true,
       "noid-5",
       {"restore"},
       3},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const bool withoutId = scenario.user.starts_with("noid-");
    int steps = 0;
    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE("killed before step " + std::to_string(killAt));
      TwoUsersShots shots;
      test::TempDir dir;
      const fs::path support = dir.path();
      const fs::path sessionFile = support / "session-user.txt";
      const fs::path theirFolder = scenario.signedInBefore ? support / ScreenshotService::pendingFolderName
                                                           : support / "parked-screenshots-zelt-42";
      const std::vector<std::string> theirs =
          shots.stage(support, theirFolder, withoutId ? std::nullopt : std::optional(TwoUsersShots::ada));
      if (scenario.signedInBefore) {
        ASSERT_TRUE(AtomicFile::write(scenario.user, sessionFile));
      }

      shots.outage = scenario.outage;
      const bool finished = shots.run(support, killAt, scenario.killed);
      shots.outage = Outage::none;
      const std::optional<std::string> kept = AtomicFile::read(sessionFile);
      const bool signOutBegun = fs::exists(support / "screenshot-signout-zelt.txt");
      std::vector<std::string> thenBob = scenario.nextStart;
      if (kept) thenBob.push_back("signout");
      thenBob.push_back("signin:7");
      ASSERT_TRUE(shots.run(support, 0, thenBob));
      ASSERT_TRUE(shots.run(support, 0, {"restore", "signout", withoutId ? "signin:noid-6" : "signin:42"}));

      for (const std::string& shot : theirs) {
        const std::multiset<std::int64_t> senders = shots.senders(shot);
        EXPECT_EQ(senders.count(TwoUsersShots::bob), 0u) << "shot " << shot << " sent under Bob's session";
        if (withoutId) {
          EXPECT_EQ(senders.count(TwoUsersShots::cy), senders.size()) << "Cy's shot " << shot << " sent by another";
          if (kept == scenario.user && !signOutBegun) {
            EXPECT_GE(senders.count(TwoUsersShots::cy), 1u) << "Cy's shot " << shot << " lost";
          }
        } else {
          EXPECT_GE(senders.count(TwoUsersShots::ada), 1u) << "Ada's shot " << shot << " lost";
        }
      }
      EXPECT_EQ(shots.senders(shots.bobsShot), std::multiset<std::int64_t>{TwoUsersShots::bob});
      if (HasFailure() || finished) {
        steps = killAt - 1;
        break;
      }
    }
    RecordProperty(std::string(scenario.name) + " steps", steps);
    EXPECT_GE(steps, scenario.steps);
  }
}

}  // namespace
}  // namespace halvora
