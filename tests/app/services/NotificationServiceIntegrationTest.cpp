// The notification service over org.freedesktop.Notifications on a private
// session bus, against a notification server written here over QtDBus that
// records every call.
#include "app/services/NotificationService.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

#include "app/QtTestApplication.h"
#include "app/runtime/QtMainExecutor.h"
#include "platform/dbus/DbusNotifications.h"
#include "support/DbusDaemon.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const std::string kDenied =
    "WARN Notify → in-app toast (no notification server answered on the session bus)";

// One Notify call as the server received it.
struct NotifyCall {
  QString appName;
  uint replacesId;
  QString icon;
  QString title;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int timeout;
};

class FakeNotificationServer final : public QDBusVirtualObject {
 public:
  QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
  bool failNotify = false;
  std::vector<NotifyCall> calls;
  std::vector<uint> ids;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("GetCapabilities")) {
      connection.send(message.createReply(capabilities));
      return true;
    }
    if (message.member() == QLatin1String("Notify")) {
      const QVariantList a = message.arguments();
      calls.push_back({a[0].toString(), a[1].toUInt(), a[2].toString(), a[3].toString(), a[4].toString(),
                       a[5].toStringList(), qdbus_cast<QVariantMap>(a[6]), a[7].toInt()});
      if (failNotify) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                 QStringLiteral("too many notifications")));
        return true;
      }
      ids.push_back(100 + static_cast<uint>(ids.size()));
      connection.send(message.createReply(ids.back()));
      return true;
    }
    return false;
  }
};

QDBusMessage signal(const QString& name, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, name);
  message.setArguments(arguments);
  return message;
}

class NotificationServiceIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }

  void SetUp() override { ASSERT_FALSE(bus_.address().empty()); }
  void TearDown() override {
    if (server_) QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
  }

  void startServer() {
    server_ = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), "fake-notifications");
    ASSERT_TRUE(server_->registerService(kService));
    ASSERT_TRUE(server_->registerVirtualObject(kPath, &fake_));
  }
  // The service on the test's bus, its toasts and actions recorded.
  NotificationService& service() {
    if (!service_) {
      desktop_.emplace();
      service_.emplace(*desktop_, executor_);
      service_->onInAppBanner = [this](const std::string& title, const std::string& body) {
        toasts_.push_back(title + ": " + body);
      };
      service_->onAction = [this](const std::string& action) {
        actions_.push_back(action + (executor_.isCurrent() ? " (main)" : " (elsewhere)"));
      };
    }
    return *service_;
  }
  // Lets the event loop run a little, for checks that something did not happen.
  static void settle() { test::processEventsUntil([] { return false; }, std::chrono::milliseconds(200)); }

  test::TempDir dir_;
  test::DbusDaemon bus_{dir_.path()};
  test::ScopedEnv env_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
  QtMainExecutor executor_;
  FakeNotificationServer fake_;
  std::optional<QDBusConnection> server_;
  std::optional<DbusNotifications> desktop_;
  std::optional<NotificationService> service_;
  std::vector<std::string> toasts_;
  std::vector<std::string> actions_;
};

TEST_F(NotificationServiceIntegrationTest, AnActionGoesOutWithTheNoticeAndAClickComesBackOnTheMainThread) {
  startServer();
  test::LogWatch log("Notification authorization");
  service().requestAuthorization();
  service().notify("Update available", "Version 2.1 is ready.", "update:check-now");
  service().notify("Halvora", "Plain message");
  ASSERT_TRUE(test::processEventsUntil([&] { return fake_.calls.size() == 2; }));

  const NotifyCall& call = fake_.calls[0];
  EXPECT_EQ(call.appName, "Halvora");
  EXPECT_EQ(call.replacesId, 0u);
  EXPECT_EQ(call.icon, "halvora");
  EXPECT_EQ(call.title, "Update available");
  EXPECT_EQ(call.body, "Version 2.1 is ready.");
  EXPECT_EQ(call.actions, (QStringList{"default", "Open"}));
  EXPECT_EQ(call.hints.value("sound-name").toString(), "message-new-instant");
  EXPECT_EQ(call.timeout, -1);
  EXPECT_TRUE(fake_.calls[1].actions.isEmpty()) << "no action, no button";
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Notification authorization granted=true"});

  // Another program on the bus cannot fake a click.
  QDBusConnection intruder =
      QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("intruder"));
  intruder.send(signal("ActionInvoked", {fake_.ids[0], QStringLiteral("default")}));
  // A click on the notice without an action reaches nothing.
  server_->send(signal("ActionInvoked", {fake_.ids[1], QStringLiteral("default")}));
  settle();
  EXPECT_TRUE(actions_.empty());

  server_->send(signal("ActionInvoked", {fake_.ids[0], QStringLiteral("default")}));
  ASSERT_TRUE(test::processEventsUntil([&] { return !actions_.empty(); }));
  EXPECT_EQ(actions_, std::vector<std::string>{"update:check-now (main)"});

  // A closed notification is forgotten.
  server_->send(signal("NotificationClosed", {fake_.ids[0], 2u}));
  server_->send(signal("ActionInvoked", {fake_.ids[0], QStringLiteral("default")}));
  settle();
  EXPECT_EQ(actions_.size(), 1u);
  EXPECT_TRUE(toasts_.empty());
  QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

TEST_F(NotificationServiceIntegrationTest, WithoutAServerEveryMessageIsAToastWithItsOwnWarning) {
  test::LogWatch log({"Notify", "Notification authorization"});
  service().requestAuthorization();
  for (int i = 0; i < 10; ++i) service().notify("Halvora", "Message " + std::to_string(i));
  ASSERT_TRUE(test::processEventsUntil([&] { return toasts_.size() == 10; }));
  // Each refusal comes back on its own reply, so the toasts may come in any order.
  std::vector<std::string> shown = toasts_;
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> sent;
  for (int i = 0; i < 10; ++i) sent.push_back("Halvora: Message " + std::to_string(i));
  EXPECT_EQ(shown, sent);
  std::vector<std::string> expected(10, kDenied);
  expected.insert(expected.begin(), "INFO Notification authorization granted=false");
  EXPECT_EQ(log.entries(), expected);
}

TEST_F(NotificationServiceIntegrationTest, ARefusedNoticeFallsBackToAToast) {
  startServer();
  fake_.failNotify = true;
  test::LogWatch log("Notify");
  service().notify("Halvora", "Screenshot taken");
  ASSERT_TRUE(test::processEventsUntil([&] { return !toasts_.empty(); }));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Halvora: Screenshot taken"});
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Notify native add failed, falling back: "
                                                    "org.freedesktop.DBus.Error.Failed: too many notifications"});
}

TEST_F(NotificationServiceIntegrationTest, EqualMessagesAreSeparateNoticesAndMarkupIsEscapedWhereItWouldApply) {
  startServer();
  const std::string body = "Task <b>Q&A</b> > done";
  service().notify("Task completed", body);
  service().notify("Task completed", body);
  ASSERT_TRUE(test::processEventsUntil([&] { return fake_.calls.size() == 2; }));
  EXPECT_EQ(fake_.calls[0].body.toStdString(), body) << "a server without markup shows the text as it is";
  EXPECT_EQ(fake_.calls[1].body.toStdString(), body);
  EXPECT_NE(fake_.ids[0], fake_.ids[1]);

  fake_.capabilities << QStringLiteral("body-markup");
  service().notify("Task completed", body);
  ASSERT_TRUE(test::processEventsUntil([&] { return fake_.calls.size() == 3; }));
  EXPECT_EQ(fake_.calls[2].body, "Task &lt;b&gt;Q&amp;A&lt;/b&gt; &gt; done");
  EXPECT_EQ(fake_.calls[2].title, "Task completed");
}

TEST_F(NotificationServiceIntegrationTest, WithoutASessionBusEveryMessageIsAToast) {
  test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string());
  test::LogWatch log("Notif");
  service().requestAuthorization();
  service().notify("Halvora", "Restarted");
  ASSERT_TRUE(test::processEventsUntil([&] { return !toasts_.empty(); }));
  EXPECT_EQ(toasts_, std::vector<std::string>{"Halvora: Restarted"});
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].starts_with("WARN Notifications will use the in-app toast")) << entries[0];
  EXPECT_EQ(entries[1], "WARN Notify → in-app toast (no session bus; no desktop notifications without one)");
}

}  // namespace
}  // namespace halvora
