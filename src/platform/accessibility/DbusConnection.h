#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/accessibility/DbusMessage.h"

struct DBusConnection;

namespace halvora {

// A private libdbus connection to one bus, used from one thread. Every
// blocking step, the connection's own greeting included, waits at most
// until the caller's deadline, so a hung bus or peer costs a bounded time.
class DbusConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Connected and registered with the bus at `address`; nothing when that
  // failed or did not finish by `deadline`.
  static std::unique_ptr<DbusConnection> open(const std::string& address, Deadline deadline);
  ~DbusConnection();
  DbusConnection(const DbusConnection&) = delete;
  DbusConnection& operator=(const DbusConnection&) = delete;

  // The reply to `call`; nothing for an error reply, no reply by `deadline`
  // or a lost connection. A message over a few MiB ends the connection.
  DbusMessage call(const DbusMessage& call, Deadline deadline);
  bool connected() const;

 private:
  explicit DbusConnection(DBusConnection* connection) : connection_(connection) {}
  DBusConnection* connection_;
};

}  // namespace halvora
