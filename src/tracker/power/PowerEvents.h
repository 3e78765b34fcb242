#pragma once

#include <functional>

namespace halvora {

// What the tracking engine needs of the power monitor: sleep and screen lock
// arrive as one callback, wake and unlock as the other. `PowerMonitor`
// implements it over logind and the screensaver; tests use a fake that fires
// the callbacks on demand.
class PowerEvents {
 public:
  virtual ~PowerEvents() = default;

  // Set before start(); they stay set for the life of the process and run on
  // the monitor's own thread.
  virtual void setHandlers(std::function<void()> onSleep, std::function<void()> onWake) = 0;
  // While stopped, nothing calls the handlers.
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace halvora
