#pragma once

#include <functional>

namespace halvora {

// Whether the machine has a usable network path, as the sync status needs
// it. Implemented over rtnetlink; tests script it.
class NetworkPathSource {
 public:
  using Handler = std::function<void(bool usable)>;

  virtual ~NetworkPathSource() = default;

  // Starts watching. The handler runs on the source's own thread, one call
  // at a time: first with the current state shortly after the start, then
  // at every change. False when the path cannot be watched at all; the
  // handler is then never called.
  virtual bool start(Handler handler) = 0;
};

}  // namespace halvora
