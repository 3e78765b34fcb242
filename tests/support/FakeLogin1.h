#pragma once

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

namespace halvora::test {

// logind's manager, as much of it as the agent calls: Inhibit hands out one
// end of a fresh pipe and keeps the other, watched on a thread of its own so
// a test learns the moment the inhibitor is let go; the session lookups
// (GetSession for sessionId(), GetUser and its Display property,
// GetSessionByPID) name one session, sessionPath(), unless told otherwise.
// Register it at managerPath(), with sub-paths, on a connection that owns
// org.freedesktop.login1.
class FakeLogin1 final : public QDBusVirtualObject {
 public:
  static QString service();
  static QString managerPath();
  static QString sessionId();
  static QString sessionPath();
  // The manager's PrepareForSleep signal, to send from the owning connection.
  static QDBusMessage prepareForSleep(bool sleeping);
  // True once every copy of the inhibitor whose kept end is `readEnd` has
  // been closed: the pipe's other end then reports a hang-up.
  static bool closed(int readEnd);

  FakeLogin1();
  ~FakeLogin1() override;
  FakeLogin1(const FakeLogin1&) = delete;
  FakeLogin1& operator=(const FakeLogin1&) = delete;

  // Which lookups name the session; the others answer as logind does when
  // it knows none (an error, or a user without a display session).
  struct Lookups {
    bool byPid = true;      // GetSessionByPID
    bool asDisplay = true;  // the user's Display property
  };
  void setLookups(Lookups lookups);
  // Holds the answers to the session lookups back until released: a logind
  // slow to answer.
  void holdLookups();
  void releaseLookups();
  // The names of the session lookup calls received so far, in order.
  std::vector<QString> lookupCalls();

  // Runs on the watcher's thread when every copy of an inhibitor's
  // descriptor has been closed, before anything else may look.
  void setOnInhibitorClosed(std::function<void()> onClosed);

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // The kept ends of every inhibitor handed out, oldest first.
  std::vector<int> inhibitors();
  // The arguments of the latest Inhibit call.
  QVariantList lastArguments();

 private:
  void watch(int readEnd);
  // The answer to a session lookup; none for calls that are not one.
  std::optional<QDBusMessage> lookupReply(const QDBusMessage& message);

  const int stop_;
  std::mutex mutex_;
  std::vector<int> inhibitors_;
  std::vector<std::thread> watchers_;
  std::function<void()> onInhibitorClosed_;
  QVariantList arguments_;
  Lookups lookups_;
  bool holding_ = false;
  std::vector<std::pair<QDBusMessage, QDBusConnection>> held_;
  std::vector<QString> lookupCalls_;
};

}  // namespace halvora::test
