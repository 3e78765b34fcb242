// PowerMonitor over DbusPowerSource against a private system bus with a fake
// logind and a private session bus with a fake screensaver, both written here
// over QtDBus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbus/DbusPowerSource.h"
#include "support/DbusDaemon.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tracker/power/PowerMonitor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// QtDBus needs an application object for its event loops.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "dbus_integration_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = Steady::now() + limit;
  while (!condition()) {
    if (Steady::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The closing of every copy of an inhibitor's descriptor shows as a hang-up
// on the pipe's other end.
bool closed(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// logind's manager: Inhibit hands out one end of a fresh pipe and keeps the
// other; GetSessionByPID names one session.
class FakeLogin1 final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("Inhibit")) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
      close(ends[1]);
      std::lock_guard lock(mutex_);
      inhibitors_.push_back(ends[0]);
      arguments_ = message.arguments();
      return true;
    }
    if (message.member() == QLatin1String("GetSessionByPID")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath))));
      return true;
    }
    return false;
  }
  std::vector<int> inhibitors() {
    std::lock_guard lock(mutex_);
    return inhibitors_;
  }
  QVariantList lastArguments() {
    std::lock_guard lock(mutex_);
    return arguments_;
  }
  ~FakeLogin1() override {
    for (int fd : inhibitors_) close(fd);
  }

 private:
  std::mutex mutex_;
  std::vector<int> inhibitors_;
  QVariantList arguments_;
};

class PowerMonitorIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    ASSERT_FALSE(systemBus_.address().empty());
    ASSERT_FALSE(sessionBus_.address().empty());
    systemEnv_.emplace("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address());
    sessionEnv_.emplace("DBUS_SESSION_BUS_ADDRESS", sessionBus_.address());

    fakeThread_.start();
    login1_.moveToThread(&fakeThread_);
    logind_ = QDBusConnection::connectToBus(QString::fromStdString(systemBus_.address()), "fake-logind");
    ASSERT_TRUE(logind_.registerService(login1));
    ASSERT_TRUE(logind_.registerVirtualObject(managerPath, &login1_, QDBusConnection::SubPath));
    screensaver_ = QDBusConnection::connectToBus(QString::fromStdString(sessionBus_.address()), "fake-screensaver");
    ASSERT_TRUE(screensaver_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    intruder_ = QDBusConnection::connectToBus(QString::fromStdString(systemBus_.address()), "intruder");

    monitor_.setHandlers(
        [this] {
          record("sleep");
          // The tracker's handler returns once its flush is queued; the
          // inhibitor must outlive it.
          std::this_thread::sleep_for(200ms);
          std::lock_guard lock(mutex_);
          const auto inhibitors = login1_.inhibitors();
          inhibitorOpenAtReturn_ = !inhibitors.empty() && !closed(inhibitors.back());
        },
        [this] { record("wake"); });
  }
  void TearDown() override {
    monitor_.stop();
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
  static QDBusMessage signal(const QString& path, const QString& interface, const QString& name,
                             const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    return message;
  }
  QDBusMessage prepareForSleep(bool sleeping) {
    return signal(managerPath, "org.freedesktop.login1.Manager", "PrepareForSleep", {sleeping});
  }
  // Time for a signal that should change nothing to arrive.
  static void settle() { std::this_thread::sleep_for(300ms); }

  test::TempDir dir_;
  test::DbusDaemon systemBus_{dir_.path(), "system"};
  test::DbusDaemon sessionBus_{dir_.path(), "session"};
  std::optional<test::ScopedEnv> systemEnv_, sessionEnv_;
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
  EXPECT_FALSE(closed(first));

  // The same signal from a sender that does not own org.freedesktop.login1.
  ASSERT_TRUE(intruder_.send(prepareForSleep(true)));
  settle();
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(closed(first));

  ASSERT_TRUE(logind_.send(prepareForSleep(true)));
  ASSERT_TRUE(waitFor([&] { return closed(first); }));
  EXPECT_EQ(calls(), (std::vector<std::string>{"sleep"}));
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(inhibitorOpenAtReturn_);
  }

  ASSERT_TRUE(logind_.send(prepareForSleep(false)));
  ASSERT_TRUE(waitFor([&] { return calls().size() == 2; }));
  EXPECT_EQ(calls().back(), "wake");
  ASSERT_EQ(login1_.inhibitors().size(), 2u);
  EXPECT_FALSE(closed(login1_.inhibitors()[1]));

  monitor_.stop();
  EXPECT_TRUE(waitFor([&] { return closed(login1_.inhibitors()[1]); }));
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
  EXPECT_FALSE(closed(login1_.inhibitors()[0]));
}

TEST(PowerMonitorWithoutLogindIntegrationTest, SleepGoesUnobservedAndIsLoggedOnce) {
  ensureApplication();
  test::TempDir dir;
  test::DbusDaemon systemBus(dir.path(), "system");
  test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address());
  test::LogWatch log({"PowerMonitor:"});
  DbusPowerSource source;
  PowerMonitor monitor(source);
  monitor.start();
  monitor.stop();
  monitor.start();
  monitor.stop();
  EXPECT_EQ(log.entries().size(), 1u);
}

}  // namespace
}  // namespace halvora
