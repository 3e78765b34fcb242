#pragma once

#include <functional>

namespace halvora {

// The system's sleep and screen-lock notices, as a power monitor needs them.
// Implemented over logind and the screensaver on D-Bus; tests script it.
class PowerSource {
 public:
  struct Handlers {
    // true: the system is about to sleep; false: it has resumed.
    std::function<void(bool sleeping)> prepareForSleep;
    // A source of the session's lock state changed it (several sources may
    // report the same lock).
    std::function<void(bool locked)> lockChanged;
  };

  virtual ~PowerSource() = default;

  // Starts listening; the handlers run on the source's own thread, one at a
  // time. False when the system's sleep notices cannot be had (no system
  // bus, no logind): sleep then goes unobserved.
  virtual bool start(Handlers handlers) = 0;
  // After it returns no new handler call starts.
  virtual void stop() = 0;
  // Holds a delay inhibitor, so that the system waits (a few seconds at
  // most) for it to be released before sleeping. False when none was given.
  virtual bool takeSleepInhibitor() = 0;
  virtual void releaseSleepInhibitor() = 0;
};

}  // namespace halvora
