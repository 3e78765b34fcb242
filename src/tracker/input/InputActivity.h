#pragma once

#include <cstdint>
#include <string>

namespace halvora {

// Keyboard and mouse events counted since the last drain.
struct InputCounts {
  int64_t keyboard = 0;
  int64_t mouse = 0;
};

// What the tracking engine and the screenshot service need of the input
// monitor: the per-second counters, the phantom-filtered idle seconds and the
// health of the event tap. `InputMonitor` implements it over X11; tests use a
// scripted fake.
class InputActivity {
 public:
  virtual ~InputActivity() = default;

  virtual void start() = 0;
  virtual void stop() = 0;
  // Tears the tap down and builds a new one (after a wake, a deaf tap, ...).
  virtual void restart() = 0;

  // Returns both counters and sets them to 0.
  virtual InputCounts drainCounts() = 0;
  // Idle seconds, with unconfirmed resets of the OS counter held back; never
  // negative. Callable from any thread.
  virtual int64_t filteredIdleSeconds() = 0;
  // Watches the tap; called every tick, acts at most once per 10 s.
  virtual void checkHealth() = 0;
  virtual bool isTapAlive() const = 0;
  // A tap exists and delivered its last event at most 60 s ago (uptime).
  virtual bool isTapDelivering() const = 0;
  // The OS idle seconds as read by the latest filteredIdleSeconds(); 0 before.
  virtual int64_t lastRawOsIdle() const = 0;
  // One-line status text for log lines and reports.
  virtual std::string idleDiagnostics() = 0;
  // Forgets the filter's history and anchor (the user resumed after idle).
  virtual void resetIdleAnchor() = 0;
  // How long, in seconds, the tap's view of real input stays trusted.
  virtual void setPhantomTrustWindow(double seconds) = 0;
};

}  // namespace halvora
