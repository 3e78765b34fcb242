#pragma once

#include <memory>
#include <optional>

#include "platform/dispatch/SerialQueue.h"
#include "platform/net/NetworkPathSource.h"

namespace halvora {

// The network path over rtnetlink: usable while a default route (IPv4 or
// IPv6, main table) leads through an interface that is up, has its link
// running and is not a loopback. Listens to the kernel's link and route
// groups on the serial queue "com.halvora.app.netmon" and reads the whole
// state again after each burst of notices, so a lost notice (a full socket
// buffer) cannot leave a stale answer. Only messages from the kernel count.
class NetworkPathMonitor final : public NetworkPathSource {
 public:
  NetworkPathMonitor();
  // Stops the watch and joins its thread.
  ~NetworkPathMonitor() override;
  NetworkPathMonitor(const NetworkPathMonitor&) = delete;
  NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

  // Starts once; a second call returns false.
  bool start(Handler handler) override;

  // The path as it is now, read synchronously; nothing when the kernel's
  // tables cannot be read.
  static std::optional<bool> readUsable();

 private:
  void watch(int listener, Handler handler);

  int stopFd_ = -1;  // an eventfd that wakes the watch to end it
  bool started_ = false;
  // Last, so its thread is joined before the descriptor above is closed.
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace halvora
