#pragma once

#include <functional>

namespace halvora {

// The system's sleep and screen-lock notices, as a power monitor needs them.
// Implemented over logind and the screensaver on D-Bus; tests script it.
// Every call returns at once: what needs the system's services (their
// answers may be slow) happens on the source's own thread, in the order
// asked.
class PowerSource {
 public:
  struct Handlers {
    // true: the system is about to sleep; false: it has resumed.
    std::function<void(bool sleeping)> prepareForSleep;
    // A source of the session's lock state changed it (several sources may
    // report the same lock).
    std::function<void(bool locked)> lockChanged;
    // Once per start, when the system's sleep notices cannot be had (no
    // system bus, no logind): sleep then goes unobserved.
    std::function<void()> sleepUnobserved;
  };

  virtual ~PowerSource() = default;

  // Starts listening; the handlers run on the source's own thread, one at a
  // time.
  virtual void start(Handlers handlers) = 0;
  // After it returns no new handler call starts, and none is running but
  // the one that called it, if any.
  virtual void stop() = 0;
  // Holds a delay inhibitor, so that the system waits (a few seconds at
  // most) for it to be released before sleeping; nothing when the system
  // gives none.
  virtual void takeSleepInhibitor() = 0;
  virtual void releaseSleepInhibitor() = 0;
};

}  // namespace halvora
