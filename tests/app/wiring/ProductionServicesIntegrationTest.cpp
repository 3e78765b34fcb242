// The application state on the production services: real API client,
// keychain store, outboxes, sync pass, stores, tracking engine, screenshot
// service, live channel, notifications, reminder, sync status and
// preferences over a temporary support folder, a fake secret store and the
// proof-verifying loopback API server, driven on the Qt event loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QtTestApplication.h"
#include "app/runtime/QtMainExecutor.h"
#include "app/services/NoActivityAlertService.h"
#include "app/services/NotificationService.h"
#include "app/services/PreferencesStore.h"
#include "app/services/SyncStatus.h"
#include "app/services/socket/SocketService.h"
#include "app/services/update/UpdateService.h"
#include "app/state/AppState.h"
#include "app/wiring/ProductionServices.h"

#include "app/services/update/UpdateService.h"
#include "core/api/APIClient.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/permission/PermissionReporter.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/session/CurrentUserContext.h"
#include "core/store/OfflineDataCache.h"
#include "core/store/TodayFloorStore.h"
#include "platform/dispatch/MainExecutor.h"
#include "core/sync/SyncService.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/Spawn.h"
#include "platform/fs/UserDefaults.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/net/NetworkPathSource.h"
#include "platform/notify/DesktopNotifications.h"
#include "support/APIClientHarness.h"
#include "support/FakeAppServices.h"
#include "support/FakeDisplayCapture.h"
#include "support/FakeFrontWindow.h"
#include "support/FakeInputActivity.h"
#include "support/FakePowerEvents.h"
#include "support/FakePowerSource.h"
#include "support/FakeSecretBackend.h"
#include "support/TempDir.h"
#include "support/TestApiServer.h"
#include "tracker/engine/RandomSource.h"
#include "tracker/engine/TrackerService.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Answer = test::TestApiServer::Answer;
using Request = test::TestApiServer::Request;

// A desktop without a session bus: every notice becomes an in-app toast.
class NoDesktop final : public DesktopNotifications {
 public:
  bool hasBus() const override { return false; }
  void capabilities(CapabilitiesDone done) override { done(std::nullopt, "no bus"); }
  void post(const Notice&, PostDone done) override { done("no bus"); }
  void watchActions(std::function<void(const std::string&)>) override {}
};

// A network path that stays usable and never reports.
class QuietPaths final : public NetworkPathSource {
 public:
  bool start(Handler) override { return true; }
};

// One start of the agent: the real services over `support` and `secrets`
// against `server`, the production adapters and the application state. As
// in the program, it is never destroyed: work its services started may
// still be running on the worker pool when a test ends.
struct Launch {
  Launch(const fs::path& folder, test::FakeSecretBackend& store, test::TestApiServer& api)
      : support(folder), secrets(store), server(api) {}
  fs::path support;
  test::FakeSecretBackend& secrets;
  test::TestApiServer& server;
  Clock& clock = Clock::system();

  WorkerPool& workers = WorkerPool::shared();
  SerialQueue keychainRetries{"t.keychain"};
  KeychainStore keychain{secrets, keychainRetries, support, [this] { return proof.fallbackEncryptionKey(); }};
  DeviceProof proof{keychain, support, clock};
  ClockSkewMonitor skew{clock};
  CurrentUserContext user{clock};
  CurlHttpClient http;
  APIClient api{server.baseUrl(), http, keychain, proof, skew, user, clock};
  PendingTaskQueue tasks{support, clock};
  ServerClock serverClock{clock, skew};
  OfflineQueue chunks{support, clock, skew, serverClock, tasks};
  PendingIdleQueue idleReports{support, api, user, tasks, clock};
  SyncService sync{api, chunks, idleReports, tasks, skew, clock};
  TodayFloorStore floor{support, clock};
  OfflineDataCache offlineCache{support, clock};
  PermissionReporter permissions{support, api, clock};

  test::FakeInputActivity input;
  test::FakeFrontWindow window;
  test::FakePowerEvents power;
  test::FakeDisplayCapture capture;
  SerialQueue shotLoop{"t.shot.loop"};
  SerialQueue shotPersist{"t.shot.persist"};
  SerialQueue shotBackground{"t.shot.bg"};
  ScreenshotService screenshots{{.supportFolder = support,
                                 .clock = clock,
                                 .serverClock = serverClock,
                                 .skewMonitor = skew,
                                 .api = api,
                                 .tasks = tasks,
                                 .user = user,
                                 .input = input,
                                 .capture = capture,
                                 .loop = shotLoop,
                                 .persist = shotPersist,
                                 .background = shotBackground,
                                 .main = MainExecutor::shared()}};
  SerialQueue trackerQueue{"t.tracker"};
  SerialQueue trackerIo{"t.tracker.io"};
  RandomSource random = RandomSource::system();
  std::shared_ptr<TrackerService> tracker = TrackerService::create({
      .clock = clock,
      .serverClock = serverClock,
      .skewMonitor = skew,
      .queue = trackerQueue,
      .ioQueue = trackerIo,
      .main = MainExecutor::shared(),
      .background = [this](Work work) { workers.post(std::move(work)); },
      .random = random,
      .input = input,
      .window = window,
      .screenshots = screenshots,
      .power = power,
      .outbox = chunks,
      .user = user,
      .supportDirectory = support,
      .syncPass = [this] { sync.flush(); },
      .hasSession = [this] { return api.sessionToken().has_value(); },
      .postIdleTrack = [this](const IdleTrackRequest& request) { api.postIdleTrack(request); },
      .queueIdleReport = [this](const IdleTrackRequest& request,
                                std::optional<std::int64_t> userId) { idleReports.enqueue(request, userId); },
      .flushDeferredKeychain = [this] { keychain.flushDeferred(); },
  });

  // The live channel has no socket host here: it keeps the token only.
  std::shared_ptr<SocketService> socket =
      SocketService::create({.socketURL = "", .appVersion = "2.0.8", .clock = clock, .api = api, .user = user,
                             .deviceProof = proof});
  NoDesktop desktop;
  NotificationService notifications{desktop, MainExecutor::shared()};
  PreferencesStore preferences{support / "settings.json"};
  std::vector<std::string> lockJournal;
  test::FakePowerSource lockSource{lockJournal};
  NoActivityAlertService reminder{{.preferences = preferences,
                                   .notifier = notifications,
                                   .main = MainExecutor::shared(),
                                   .lockSource = lockSource}};
  QuietPaths paths;
  SyncStatus syncStatus{{.sync = sync,
                         .skew = skew,
                         .api = api,
                         .paths = paths,
                         .main = MainExecutor::shared(),
                         .background = [this](Work work) { workers.post(std::move(work)); },
                         .reconnectDelaySeconds = [] { return 0; }}};

  SerialQueue shellFloor{"t.shell"};
  test::FakeAppServices shell{shellFloor, clock};
  std::function<void()> inputProblem;
  std::function<void()> windowProblem;
  std::function<void()> windowResolved;
  // No feed: the update checks that sign-in starts end before any request.
  UpdateService update{{.http = CurlHttpClient::shared(),
                        .main = MainExecutor::shared(),
                        .requestQuit = [] {},
                        .builtInFeed = std::nullopt,
                        .executable = support / "bin" / "halvora",
                        .cacheHome = support / "cache",
                        .startInstaller = {}}};
  ProductionServices production{{.api = api,
                                 .user = user,
                                 .keychain = keychain,
                                 .chunks = chunks,
                                 .pendingTasks = tasks,
                                 .sync = sync,
                                 .floor = floor,
                                 .offlineCache = offlineCache,
                                 .permissions = permissions,
                                 .serverClock = serverClock,
                                 .supportFolder = support,
                                 .tracker = tracker,
                                 .inputPermission = [] { return true; },
                                 .onInputPermissionProblem = inputProblem,
                                 .onWindowPermissionProblem = windowProblem,
                                 .onWindowPermissionResolved = windowResolved,
                                 .screenshots = screenshots,
                                 .socket = *socket,
                                 .notifications = notifications,
                                 .reminder = reminder,
                                 .syncStatus = syncStatus,
                                 .preferences = preferences,
                                 .update = update,
                                 .shell = shell,
                                 .workers = workers}};
  UserDefaults defaults{support / "user-defaults.json"};
  std::shared_ptr<AppState> state = AppState::create(production.services(), defaults, clock);
};

class ProductionServicesIntegrationTest : public ::testing::Test {
 protected:
  ProductionServicesIntegrationTest() {
    MainExecutor::install(&executor);
    ErrorReporter::configure({.clock = &test::reporterSink().clock,
                              .tracker = &test::reporterSink().tracker,
                              .user = &test::reporterSink().user,
                              .loggerUrl = ""});
    server.acceptLogins();
    server.acceptRefreshes();
    serve("GET", "util/settings", R"({"data":{"timezone":"UTC"}})");
    serve("GET", "projects",
          R"({"data":{"projects":[{"id":31,"title":"Alpha"},{"id":32,"title":"Beta"}],"today_times":120}})");
    serve("GET", "projects/31/tasks", R"({"data":{"tasks":[]}})");
    serve("GET", "projects/32/tasks", R"({"data":{"tasks":[]}})");
    serve("POST", "platform-info", R"({"data":{}})");
  }
  // Requests the session started on its own (the permission reports) are
  // let through before the process may end, so none is still being signed
  // while the crypto library is torn down.
  ~ProductionServicesIntegrationTest() override {
    std::size_t seen = server.http().requests().size();
    for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 100; ++rounds) {
      test::processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
      const std::size_t now = server.http().requests().size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    MainExecutor::install(nullptr);
  }

  void serve(const std::string& method, const std::string& path, std::string body) {
    server.handleProtected(method, path, [body](const Request&) { return Answer{.body = body}; });
  }

  // A launch whose bootstrap has found no stored session (a login made
  // before that would be dropped by the session being restored).
  Launch& start() {
    const std::size_t before = bootstraps();
    launch = new Launch(support.path(), secrets, server);
    EXPECT_TRUE(eventually([&] { return bootstraps() > before; }));
    return *launch;
  }
  static std::size_t bootstraps() {
    const std::string log = test::wholeLog();
    std::size_t count = 0;
    for (auto at = log.find("No persisted session"); at != std::string::npos; at = log.find("No persisted session", at + 1)) {
      ++count;
    }
    return count;
  }

  // The paths the server was asked for below its base; challenges and the
  // permission watch's reports (a stream of their own) left out.
  std::vector<std::string> requestedPaths() {
    std::vector<std::string> paths;
    const std::string base = server.path("");
    for (const auto& request : server.http().requests()) {
      std::string path = request.path.substr(base.size());
      if (path != "proof/challenge" && path != "client/permission") paths.push_back(path);
    }
    return paths;
  }
  bool asked(const std::string& path) {
    const std::vector<std::string> paths = requestedPaths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }

  // Runs the event loop until `condition` holds; false after 20 s (the
  // machine may be busy with durable writes of other tests).
  static bool eventually(const std::function<bool()>& condition) {
    return test::processEventsUntil(condition, std::chrono::seconds(20));
  }

  // Runs `task` on the main executor; true once it ended within the limit.
  bool run(Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto done = std::make_shared<bool>(false);
    spawn([](Task<void> inner, std::shared_ptr<bool> flag) -> Task<void> {
      co_await std::move(inner);
      *flag = true;
    }(std::move(task), done));
    return test::processEventsUntil([&] { return *done; }, limit);
  }

  ::testing::AssertionResult signIn(AppState& state) {
    if (!run(state.login("ada@example.com", "secret"))) return ::testing::AssertionFailure() << "login still running";
    if (!state.isLoggedIn()) {
      return ::testing::AssertionFailure() << "not signed in: " << state.loginError().value_or("") << "\n"
                                           << test::wholeLog();
    }
    return ::testing::AssertionSuccess();
  }
  bool loggedOut(AppState& state) {
    return eventually([&] { return !state.isLoggedIn() && !state.isLoggingOut(); });
  }

  // As in the program, the executor is never destroyed: a worker that has
  // just handed its result over may still be inside its post() when the
  // test ends.
  static QtMainExecutor& processExecutor() {
    test::ensureQtApplication();
    static QtMainExecutor* executor = new QtMainExecutor;
    return *executor;
  }

  QtMainExecutor& executor = processExecutor();
  test::TempDir support;
  // Outlive the test, as the launches that use them do.
  test::FakeSecretBackend& secrets = *new test::FakeSecretBackend;
  test::TestApiServer& server = *new test::TestApiServer;
  Launch* launch = nullptr;
};

TEST_F(ProductionServicesIntegrationTest, WithoutAStoredSessionItStaysSignedOutAndSendsNothing) {
  Launch& app = start();
  test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(app.state->isLoggedIn());
  EXPECT_TRUE(server.http().requests().empty());
}

TEST_F(ProductionServicesIntegrationTest, LoginAsksForSettingsProjectsTasksAndReportsThePlatform) {
  Launch& app = start();
  ASSERT_TRUE(signIn(*app.state));
  ASSERT_TRUE(eventually([&] { return asked("platform-info"); }));
  EXPECT_TRUE(app.state->isLoggedIn());
  EXPECT_EQ(app.state->userName(), "Ada Example");
  EXPECT_EQ(requestedPaths(),
            (std::vector<std::string>{"login", "util/settings", "projects", "projects/31/tasks", "platform-info"}));
  EXPECT_EQ(app.state->projects().size(), 2u);
  EXPECT_EQ(app.state->todaySeconds(), 120);
  EXPECT_TRUE(server.proofFailures().empty());
}

TEST_F(ProductionServicesIntegrationTest, ADeliveredChunksTodayTotalReachesTheClock) {
  Launch& app = start();
  serve("POST", "tracks/batch", R"({"data":{"todaysTime":4321}})");
  ASSERT_TRUE(signIn(*app.state));
  app.chunks.enqueue(TrackPayload{.projectId = 31,
                                  .startedAt = "2026-01-15 09:40:00",
                                  .endedAt = "2026-01-15 09:50:00",
                                  .timeInSeconds = 600,
                                  .trackingSessionId = "chunk-1"});
  // The pass runs on a worker; its hook waits there while the state adopts
  // the total on the main thread.
  ASSERT_TRUE(run(app.production.services().stores.flush()));
  EXPECT_EQ(app.state->clock().todaySeconds(), 4321);
  EXPECT_EQ(app.chunks.count(), 0u);
}

TEST_F(ProductionServicesIntegrationTest, AProjectsReplyHeldAcrossALogoutChangesNothing) {
  Launch& app = start();
  ASSERT_TRUE(signIn(*app.state));
  ASSERT_TRUE(eventually([&] { return asked("platform-info"); }));
  auto gate = std::make_shared<test::Gate>();
  server.handleProtected("GET", "projects", [gate](const Request&) {
    gate->pass();
    return Answer{.body = R"({"data":{"projects":[{"id":77,"title":"Late"}],"today_times":999}})"};
  });
  auto reloaded = std::make_shared<bool>(false);
  spawn([](std::shared_ptr<AppState> state, std::shared_ptr<bool> done) -> Task<void> {
    co_await state->loadProjects();
    *done = true;
  }(app.state, reloaded));
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::string> paths = requestedPaths();
    return std::count(paths.begin(), paths.end(), "projects") == 2;
  }));
  ASSERT_TRUE(gate->waitForArrivals(1));
  app.state->logout();
  ASSERT_TRUE(loggedOut(*app.state));
  gate->open();
  ASSERT_TRUE(eventually([&] { return *reloaded; }));
  EXPECT_TRUE(app.state->projects().empty());
  EXPECT_EQ(app.state->todaySeconds(), 0);
  // The logout clears the copy on the floor queue, behind the copies saved
  // there; the late reply must add none after it.
  EXPECT_TRUE(eventually([&] { return !app.offlineCache.loadProjects().has_value(); }));
}

TEST_F(ProductionServicesIntegrationTest, LogoutParksTheUsersWorkAndLeavesNoStoredSession) {
  Launch& app = start();
  // Nothing gets through: the chunk and the offline task stay for the user.
  server.http().handle("POST", server.path("tracks/batch"), [](const Request&) { return Answer{.status = 503}; });
  server.http().handle("POST", server.path("tasks/save"), [](const Request&) { return Answer{.status = 503}; });
  ASSERT_TRUE(signIn(*app.state));
  const std::int64_t userId = *app.user.userId();
  app.chunks.enqueue(TrackPayload{.projectId = 31,
                                  .startedAt = "2026-01-15 09:40:00",
                                  .endedAt = "2026-01-15 09:50:00",
                                  .timeInSeconds = 600,
                                  .trackingSessionId = "chunk-1"});
  app.production.services().stores.enqueuePendingTask(
      PendingTask{.localId = "offline_1", .projectId = 31, .title = "Write it down", .createdAt = "2026-01-15 09:40:00"});
  ASSERT_TRUE(secrets.stored(std::string(KeychainStore::kService), std::string(KeychainStore::kSessionAccount)));

  app.state->logout();
  ASSERT_TRUE(loggedOut(*app.state));

  const std::string id = std::to_string(userId);
  EXPECT_TRUE(fs::exists(support.path() / ("parked-tracks-zelt-" + id + ".json")));
  EXPECT_TRUE(fs::exists(support.path() / ("parked-tasks-zelt-" + id + ".json")));
  EXPECT_FALSE(secrets.stored(std::string(KeychainStore::kService), std::string(KeychainStore::kSessionAccount)));
  EXPECT_FALSE(fs::exists(support.path() / KeychainStore::kFallbackFileName));
}

TEST_F(ProductionServicesIntegrationTest, ASessionRefusedForGoodEndsInAForcedLogoutWithItsMessage) {
  Launch& app = start();
  ASSERT_TRUE(signIn(*app.state));
  ASSERT_TRUE(eventually([&] { return asked("platform-info"); }));
  server.revokeAccessToken(*app.api.sessionToken());
  server.http().handle("POST", server.path("auth/refresh"), [](const Request&) {
    return Answer{.status = 401, .body = R"({"data":{"reason_code":"token_revoked"}})"};
  });
  run(app.state->loadProjects());
  ASSERT_TRUE(eventually([&] { return app.state->forcedLogoutMessage().has_value() && !app.state->isLoggingOut(); }));
  EXPECT_FALSE(app.state->isLoggedIn());
  EXPECT_EQ(app.state->forcedLogoutMessage(), "Your session has ended. Please sign in again.");
  EXPECT_FALSE(secrets.stored(std::string(KeychainStore::kService), std::string(KeychainStore::kSessionAccount)));
}

// A restart after a logout finds no session, also when a refresh that was
// under way at the logout is answered after it.
TEST_F(ProductionServicesIntegrationTest, ARestartAfterLogoutFindsNoSession) {
  auto gate = std::make_shared<test::Gate>();
  {
    Launch& app = start();
    ASSERT_TRUE(signIn(*app.state));
    ASSERT_TRUE(eventually([&] { return asked("platform-info"); }));
    server.http().handle("POST", server.path("auth/refresh"), [gate, this](const Request&) {
      gate->pass();
      const auto issued = server.startSession();
      return Answer{.body = test::TestApiServer::sessionReply(issued, test::TestApiServer::kDefaultUser)};
    });
    auto refreshed = std::make_shared<bool>(false);
    spawn([](Task<void> refresh, std::shared_ptr<bool> done) -> Task<void> {
      try {
        co_await std::move(refresh);
      } catch (...) {
        // Dropped: the session it began from is gone.
      }
      *done = true;
    }(app.production.services().api.refresh(), refreshed));
    ASSERT_TRUE(eventually([&] { return asked("auth/refresh"); }));
    ASSERT_TRUE(gate->waitForArrivals(1));
    app.state->logout();
    ASSERT_TRUE(loggedOut(*app.state));
    gate->open();
    ASSERT_TRUE(eventually([&] { return *refreshed; }));
  }
  const std::size_t before = server.http().requests().size();
  Launch& again = start();
  test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(again.state->isLoggedIn());
  EXPECT_FALSE(again.api.sessionToken().has_value());
  EXPECT_EQ(server.http().requests().size(), before);
}

}  // namespace
}  // namespace halvora
