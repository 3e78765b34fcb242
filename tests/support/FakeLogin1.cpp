#include "support/FakeLogin1.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace halvora::test {

namespace {

// The User object's Display property: the session's id and path.
struct DisplaySession {
  QString id;
  QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DisplaySession& display) {
  argument.beginStructure();
  argument << display.id << display.path;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DisplaySession& display) {
  argument.beginStructure();
  argument >> display.id >> display.path;
  argument.endStructure();
  return argument;
}

}  // namespace

QString FakeLogin1::service() { return QStringLiteral("org.freedesktop.login1"); }

QString FakeLogin1::managerPath() { return QStringLiteral("/org/freedesktop/login1"); }

QString FakeLogin1::sessionId() { return QStringLiteral("31"); }

QString FakeLogin1::sessionPath() { return QStringLiteral("/org/freedesktop/login1/session/_31"); }

QDBusMessage FakeLogin1::prepareForSleep(bool sleeping) {
  QDBusMessage message = QDBusMessage::createSignal(managerPath(), QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("PrepareForSleep"));
  message.setArguments({sleeping});
  return message;
}

bool FakeLogin1::closed(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

FakeLogin1::FakeLogin1() : stop_(eventfd(0, EFD_CLOEXEC)) {}

FakeLogin1::~FakeLogin1() {
  const std::uint64_t one = 1;
  (void)!write(stop_, &one, sizeof one);
  for (auto& watcher : watchers_) watcher.join();
  for (int fd : inhibitors_) close(fd);
  close(stop_);
}

void FakeLogin1::setOnInhibitorClosed(std::function<void()> onClosed) {
  std::lock_guard lock(mutex_);
  onInhibitorClosed_ = std::move(onClosed);
}

bool FakeLogin1::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.member() == QLatin1String("Inhibit")) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
    close(ends[1]);
    std::lock_guard lock(mutex_);
    inhibitors_.push_back(ends[0]);
    arguments_ = message.arguments();
    watchers_.emplace_back([this, readEnd = ends[0]] { watch(readEnd); });
    return true;
  }
  std::optional<QDBusMessage> reply = lookupReply(message);
  if (!reply) return false;
  std::lock_guard lock(mutex_);
  lookupCalls_.push_back(message.member());
  if (holding_) held_.emplace_back(*reply, connection);
  else connection.send(*reply);
  return true;
}

std::optional<QDBusMessage> FakeLogin1::lookupReply(const QDBusMessage& message) {
  Lookups lookups;
  {
    std::lock_guard lock(mutex_);
    lookups = lookups_;
  }
  const auto session = [&] { return message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath()))); };
  const QString member = message.member();
  if (member == QLatin1String("GetSession")) {
    if (message.arguments().value(0).toString() == sessionId()) return session();
    return message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), "No such session");
  }
  if (member == QLatin1String("GetSessionByPID")) {
    if (lookups.byPid) return session();
    return message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                    "PID does not belong to any known session");
  }
  if (member == QLatin1String("GetUser")) {
    const QString user = managerPath() + "/user/_" + QString::number(message.arguments().value(0).toUInt());
    return message.createReply(QVariant::fromValue(QDBusObjectPath(user)));
  }
  if (member == QLatin1String("Get") && message.path().startsWith(managerPath() + "/user/") &&
      message.arguments().value(1).toString() == QLatin1String("Display")) {
    static const QMetaType registered = qDBusRegisterMetaType<DisplaySession>();
    (void)registered;
    const DisplaySession display = lookups.asDisplay ? DisplaySession{sessionId(), QDBusObjectPath(sessionPath())}
                                                     : DisplaySession{QString(), QDBusObjectPath(QStringLiteral("/"))};
    return message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(display))));
  }
  return std::nullopt;
}

void FakeLogin1::setLookups(Lookups lookups) {
  std::lock_guard lock(mutex_);
  lookups_ = lookups;
}

void FakeLogin1::holdLookups() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeLogin1::releaseLookups() {
  std::vector<std::pair<QDBusMessage, QDBusConnection>> held;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    held.swap(held_);
  }
  for (auto& [reply, connection] : held) connection.send(reply);
}

std::vector<QString> FakeLogin1::lookupCalls() {
  std::lock_guard lock(mutex_);
  return lookupCalls_;
}

std::vector<int> FakeLogin1::inhibitors() {
  std::lock_guard lock(mutex_);
  return inhibitors_;
}

QVariantList FakeLogin1::lastArguments() {
  std::lock_guard lock(mutex_);
  return arguments_;
}

void FakeLogin1::watch(int readEnd) {
  pollfd ends[2] = {{readEnd, POLLIN, 0}, {stop_, POLLIN, 0}};
  while (poll(ends, 2, -1) < 0 && errno == EINTR) {
  }
  if (!(ends[0].revents & POLLHUP)) return;
  std::function<void()> onClosed;
  {
    std::lock_guard lock(mutex_);
    onClosed = onInhibitorClosed_;
  }
  if (onClosed) onClosed();
}

}  // namespace halvora::test
