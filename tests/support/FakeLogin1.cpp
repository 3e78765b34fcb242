#include "support/FakeLogin1.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace halvora::test {

QString FakeLogin1::service() { return QStringLiteral("org.freedesktop.login1"); }

QString FakeLogin1::managerPath() { return QStringLiteral("/org/freedesktop/login1"); }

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
  if (message.member() == QLatin1String("GetSessionByPID")) {
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath()))));
    return true;
  }
  return false;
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
