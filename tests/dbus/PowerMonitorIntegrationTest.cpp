// PowerMonitor over DbusPowerSource against a private system bus with a fake
// logind (support/FakeLogin1) and a private session bus with a fake
// screensaver written here over QtDBus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>
#include <QVariantMap>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dbus/DbusPowerSource.h"
#include "support/DbusDaemon.h"
#include "support/FakeLogin1.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tracker/engine/TrackerHarness.h"
#include "tracker/power/PowerMonitor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

using test::FakeLogin1;
const QString login1 = FakeLogin1::service();
const QString managerPath = FakeLogin1::managerPath();
const QString sessionPath = FakeLogin1::sessionPath();

// QtDBus needs an application object for its event loops.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "dbus_integration_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

// One private system bus and one session bus for every test of the
// process: libdbus reads the buses' addresses once per process, so a bus
// started for a later test could never be reached.
class PrivateBuses final : public testing::Environment {
 public:
  void SetUp() override {
    system_.emplace(folder_.path(), "system");
    session_.emplace(folder_.path(), "session");
    systemEnv_.emplace("DBUS_SYSTEM_BUS_ADDRESS", system_->address());
    sessionEnv_.emplace("DBUS_SESSION_BUS_ADDRESS", session_->address());
  }
  void TearDown() override {
    sessionEnv_.reset();
    systemEnv_.reset();
    session_.reset();
    system_.reset();
  }
  const std::string& systemAddress() const { return system_->address(); }
  const std::string& sessionAddress() const { return session_->address(); }

 private:
  test::TempDir folder_;
  std::optional<test::DbusDaemon> system_, session_;
  std::optional<test::ScopedEnv> systemEnv_, sessionEnv_;
};

PrivateBuses& buses() {
  static auto* const environment =
      static_cast<PrivateBuses*>(testing::AddGlobalTestEnvironment(new PrivateBuses));
  return *environment;
}
// Registered before main runs, so the buses are up before the first test.
[[maybe_unused]] PrivateBuses& registered = buses();

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto deadline = Steady::now() + limit;
  while (!condition()) {
    if (Steady::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class PowerMonitorIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    const auto system = QString::fromStdString(buses().systemAddress());
    const auto session = QString::fromStdString(buses().sessionAddress());
    ASSERT_FALSE(system.isEmpty());
    ASSERT_FALSE(session.isEmpty());

    fakeThread_.start();
    login1_.moveToThread(&fakeThread_);
    logind_ = QDBusConnection::connectToBus(system, "fake-logind");
    ASSERT_TRUE(logind_.registerService(login1));
    ASSERT_TRUE(logind_.registerVirtualObject(managerPath, &login1_, QDBusConnection::SubPath));
    screensaver_ = QDBusConnection::connectToBus(session, "fake-screensaver");
    ASSERT_TRUE(screensaver_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    intruder_ = QDBusConnection::connectToBus(system, "intruder");

    monitor_.setHandlers(
        [this] {
          record("sleep");
          // The tracker's handler returns once its flush is queued; the
          // inhibitor must outlive it.
          std::this_thread::sleep_for(200ms);
          std::lock_guard lock(mutex_);
          const auto inhibitors = login1_.inhibitors();
          inhibitorOpenAtReturn_ = !inhibitors.empty() && !FakeLogin1::closed(inhibitors.back());
        },
        [this] { record("wake"); });
  }
  void TearDown() override {
    monitor_.stop();
    // Released by a call, not left to the daemon to notice the closed
    // connection: the next test claims the names again at once.
    logind_.unregisterService(login1);
    screensaver_.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    screensaver_.unregisterService(QStringLiteral("org.gnome.ScreenSaver"));
    QDBusConnection::disconnectFromBus("fake-logind");
    QDBusConnection::disconnectFromBus("fake-screensaver");
    QDBusConnection::disconnectFromBus("intruder");
    fakeThread_.quit();
    fakeThread_.wait();
  }

  void record(const std::string& what) {
    std::lock_guard lock(mutex_);
    calls_.push_back(what);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }
  // Starts the monitor and waits until it holds its inhibitor, which it asks
  // for once the session's signals are subscribed.
  void startAndWait() {
    const std::size_t before = login1_.inhibitors().size();
    monitor_.start();
    ASSERT_TRUE(waitFor([&] { return login1_.inhibitors().size() == before + 1; }));
  }
  static QDBusMessage sessionSignal(const char* name) {
    return signal(sessionPath, "org.freedesktop.login1.Session", name, {});
  }
  static QDBusMessage signal(const QString& path, const QString& interface, const QString& name,
                             const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    return message;
  }
  static QDBusMessage prepareForSleep(bool sleeping) { return FakeLogin1::prepareForSleep(sleeping); }
  // Time for a signal that should change nothing to arrive.
  static void settle() { std::this_thread::sleep_for(300ms); }

  QThread fakeThread_;
  FakeLogin1 login1_;
  QDBusConnection logind_{QString()};
  QDBusConnection screensaver_{QString()};
  QDBusConnection intruder_{QString()};
  DbusPowerSource source_;
  PowerMonitor monitor_{source_};
  std::mutex mutex_;
  std::vector<std::string> calls_;
  bool inhibitorOpenAtReturn_ = false;
};

TEST_F(PowerMonitorIntegrationTest, SleepIsHandledBeforeTheInhibitorClosesAndWakeTakesANewOne) {
  monitor_.start();
  ASSERT_TRUE(waitFor([&] { return login1_.inhibitors().size() == 1; }));
  EXPECT_EQ(login1_.lastArguments(),
            (QVariantList{"sleep", "Halvora", "Closing tracked time", "delay"}));
  const int first = login1_.inhibitors()[0];
  EXPECT_FALSE(FakeLogin1::closed(first));

  // The same signal from a sender that does not own org.freedesktop.login1.
  ASSERT_TRUE(intruder_.send(prepareForSleep(true)));
  settle();
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(FakeLogin1::closed(first));

  ASSERT_TRUE(logind_.send(prepareForSleep(true)));
  ASSERT_TRUE(waitFor([&] { return FakeLogin1::closed(first); }));
  EXPECT_EQ(calls(), (std::vector<std::string>{"sleep"}));
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(inhibitorOpenAtReturn_);
  }

  ASSERT_TRUE(logind_.send(prepareForSleep(false)));
  ASSERT_TRUE(waitFor([&] { return calls().size() == 2; }));
  EXPECT_EQ(calls().back(), "wake");
  ASSERT_EQ(login1_.inhibitors().size(), 2u);
  EXPECT_FALSE(FakeLogin1::closed(login1_.inhibitors()[1]));

  monitor_.stop();
  EXPECT_TRUE(waitFor([&] { return FakeLogin1::closed(login1_.inhibitors()[1]); }));
}

// Runs the tracker's executors on this thread until `condition` holds: the
// sleep handler, on the bus thread, waits for work queued there.
bool pumpUntil(test::TrackerHarness& h, const std::function<bool()>& condition,
               std::chrono::milliseconds limit = 30s) {
  return waitFor(
      [&] {
        h.executor.runUntilIdle();
        h.io.runUntilIdle();
        return condition();
      },
      limit);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST_F(PowerMonitorIntegrationTest, SleepWhileTrackingQueuesTheSpanBeforeTheInhibitorIsClosed) {
  using Lines = std::vector<std::string>;
  test::TrackerHarness h(test::at("10:00:00"), &monitor_);
  // The outbox file as it was the moment logind saw the inhibitor go. Shared,
  // because stopping the monitor at the end closes one more.
  struct AtClose {
    std::mutex mutex;
    std::vector<std::string> queueFiles;
  };
  auto atClose = std::make_shared<AtClose>();
  login1_.setOnInhibitorClosed([atClose, queueFile = h.support.path() / "track-queue.json"] {
    std::string text = readFile(queueFile);
    std::lock_guard lock(atClose->mutex);
    atClose->queueFiles.push_back(std::move(text));
  });
  const auto closes = [&] {
    std::lock_guard lock(atClose->mutex);
    return atClose->queueFiles;
  };

  h.window.show({.appName = "Code", .title = "main.cpp", .url = {}, .website = {}});
  h.tracker->start(12, 345, 0);
  h.pump();
  ASSERT_TRUE(waitFor([&] { return login1_.inhibitors().size() == 1; }));
  const int inhibitor = login1_.inhibitors()[0];
  h.activeSeconds(30);
  h.events();

  // From a connection that does not own org.freedesktop.login1: nothing.
  ASSERT_TRUE(intruder_.send(prepareForSleep(true)));
  pumpUntil(h, [] { return false; }, 300ms);
  EXPECT_EQ(h.events(), Lines{});
  EXPECT_TRUE(h.queued().empty());
  EXPECT_FALSE(FakeLogin1::closed(inhibitor));
  EXPECT_TRUE(closes().empty());

  ASSERT_TRUE(logind_.send(prepareForSleep(true)));
  ASSERT_TRUE(pumpUntil(h, [&] { return !closes().empty(); }));
  const std::string atClosing = closes()[0];
  const auto atSleep = atClosing.empty() ? nlohmann::json::array() : nlohmann::json::parse(atClosing);
  ASSERT_EQ(atSleep.size(), 1u) << "track-queue.json when the inhibitor was closed: " << atClosing;
  const auto chunk = atSleep[0].get<TrackPayload>();
  EXPECT_EQ(chunk.startedAt, test::wire("10:00:00"));
  EXPECT_EQ(chunk.endedAt, test::wire("10:00:30"));
  pumpUntil(h, [] { return false; }, 100ms);
  EXPECT_EQ(h.events(), Lines{"pause"});
  EXPECT_EQ(h.queued().size(), 1u);
  EXPECT_EQ(closes().size(), 1u);

  h.tracker->stop();  // what the application does on the pause
  h.pump();
  EXPECT_EQ(h.queued().size(), 1u);
}

TEST_F(PowerMonitorIntegrationTest, EachLockAndUnlockReachesTheHandlersOnceWhateverItsSource) {
  monitor_.start();
  ASSERT_TRUE(waitFor([&] { return login1_.inhibitors().size() == 1; }));
  ASSERT_TRUE(logind_.send(signal(sessionPath, "org.freedesktop.login1.Session", "Lock", {})));
  ASSERT_TRUE(waitFor([&] { return calls().size() == 1; }));
  QVariantMap changed{{"LockedHint", true}};
  ASSERT_TRUE(logind_.send(signal(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  {"org.freedesktop.login1.Session", changed, QStringList{}})));
  settle();
  EXPECT_EQ(calls(), (std::vector<std::string>{"sleep"}));

  ASSERT_TRUE(screensaver_.send(
      signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false})));
  ASSERT_TRUE(waitFor([&] { return calls().size() == 2; }));
  ASSERT_TRUE(logind_.send(signal(sessionPath, "org.freedesktop.login1.Session", "Unlock", {})));
  settle();
  EXPECT_EQ(calls(), (std::vector<std::string>{"sleep", "wake"}));
  // A lock does not close the sleep inhibitor.
  EXPECT_FALSE(FakeLogin1::closed(login1_.inhibitors()[0]));
}

TEST_F(PowerMonitorIntegrationTest, TheSessionIsFoundWhereverTheAgentWasStarted) {
  // Started by the user's service manager, the agent belongs to no session:
  // logind refuses the lookup by process.
  struct Route {
    const char* name;
    std::optional<std::string> sessionId;
    FakeLogin1::Lookups lookups;
  };
  const Route routes[] = {
      {"XDG_SESSION_ID", FakeLogin1::sessionId().toStdString(), {.byPid = false, .asDisplay = false}},
      {"the user's display session", std::nullopt, {.byPid = false, .asDisplay = true}},
      {"an unknown XDG_SESSION_ID, then the display session", "c7", {.byPid = false, .asDisplay = true}},
      {"the process's own session", std::nullopt, {.byPid = true, .asDisplay = false}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    std::optional<test::ScopedEnv> sessionId;
    if (route.sessionId) sessionId.emplace("XDG_SESSION_ID", *route.sessionId);
    else sessionId.emplace("XDG_SESSION_ID");
    login1_.setLookups(route.lookups);
    ASSERT_NO_FATAL_FAILURE(startAndWait());
    ASSERT_TRUE(logind_.send(sessionSignal("Lock")));
    EXPECT_TRUE(waitFor([&] { return calls().size() == 1; }));
    ASSERT_TRUE(logind_.send(sessionSignal("Unlock")));
    EXPECT_TRUE(waitFor([&] { return calls().size() == 2; }));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"sleep", "wake"}));
    monitor_.stop();
  }
}

TEST_F(PowerMonitorIntegrationTest, ALockPausesTrackingWhenLogindKnowsNoSessionForTheProcess) {
  test::ScopedEnv sessionId("XDG_SESSION_ID");
  login1_.setLookups({.byPid = false, .asDisplay = true});
  test::TrackerHarness h(test::at("10:00:00"), &monitor_);
  h.tracker->start(12, 345, 0);
  h.pump();
  ASSERT_TRUE(waitFor([&] { return login1_.inhibitors().size() == 1; }));
  h.activeSeconds(30);
  h.events();

  ASSERT_TRUE(logind_.send(sessionSignal("Lock")));
  std::vector<std::string> seen;
  ASSERT_TRUE(pumpUntil(h, [&] {
    for (std::string& event : h.events()) seen.push_back(std::move(event));
    return !seen.empty();
  }));
  EXPECT_EQ(seen, std::vector<std::string>{"pause"});
  h.tracker->stop();  // what the application does on the pause
  h.pump();
}

TEST_F(PowerMonitorIntegrationTest, EitherScreensaverAnnouncesTheLockButOnlyFromItsOwner) {
  ASSERT_TRUE(screensaver_.registerService(QStringLiteral("org.gnome.ScreenSaver")));
  QDBusConnection intruder =
      QDBusConnection::connectToBus(QString::fromStdString(buses().sessionAddress()), "session-intruder");
  ASSERT_NO_FATAL_FAILURE(startAndWait());
  for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
    SCOPED_TRACE(name);
    const QString service = QLatin1String(name);
    const QString path = QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
    ASSERT_TRUE(intruder.send(signal(path, service, "ActiveChanged", {true})));
    settle();
    EXPECT_EQ(calls(), std::vector<std::string>{});
    ASSERT_TRUE(screensaver_.send(signal(path, service, "ActiveChanged", {true})));
    EXPECT_TRUE(waitFor([&] { return calls().size() == 1; }));
    ASSERT_TRUE(screensaver_.send(signal(path, service, "ActiveChanged", {false})));
    EXPECT_TRUE(waitFor([&] { return calls().size() == 2; }));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"sleep", "wake"}));
  }
  QDBusConnection::disconnectFromBus("session-intruder");
}

TEST_F(PowerMonitorIntegrationTest, StartDoesNotWaitForASlowLogind) {
  test::ScopedEnv sessionId("XDG_SESSION_ID");
  login1_.setLookups({.byPid = false, .asDisplay = true});
  login1_.holdLookups();
  // What the tracker's start calls on the main thread when the user presses
  // play. Had it waited for logind, the held lookup would have timed out and
  // the session's signals would never be subscribed.
  monitor_.start();
  ASSERT_TRUE(waitFor([&] { return !login1_.lookupCalls().empty(); }));
  EXPECT_TRUE(login1_.inhibitors().empty());
  login1_.releaseLookups();

  ASSERT_TRUE(waitFor([&] { return login1_.inhibitors().size() == 1; }));
  ASSERT_TRUE(logind_.send(sessionSignal("Lock")));
  EXPECT_TRUE(waitFor([&] { return calls().size() == 1; }));
  EXPECT_EQ(calls(), std::vector<std::string>{"sleep"});
}

TEST(PowerMonitorWithoutLogindIntegrationTest, SleepGoesUnobservedAndIsLoggedOnce) {
  ensureApplication();
  ASSERT_FALSE(buses().systemAddress().empty());  // a bus where nothing owns org.freedesktop.login1
  test::LogWatch log({"PowerMonitor:"});
  DbusPowerSource source;
  PowerMonitor monitor(source);
  monitor.start();
  EXPECT_TRUE(waitFor([&] { return log.entries().size() == 1; }));
  monitor.stop();
  monitor.start();
  std::this_thread::sleep_for(300ms);
  monitor.stop();
  EXPECT_EQ(log.entries().size(), 1u);
}

}  // namespace
}  // namespace halvora
