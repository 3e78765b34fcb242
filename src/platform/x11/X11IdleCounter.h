#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/input/IdleCounter.h"
#include "platform/time/Clock.h"
#include "platform/x11/X11InputTap.h"

namespace halvora {

// Time since the last keyboard, pointer or wheel event of any device, master
// or slave, counted from the raw XInput2 events on a listener of its own.
// The server's own counter (MIT-SCREEN-SAVER) is not it: XResetScreenSaver
// resets that one with no input at all, and media players call it every few
// seconds while they keep the screen on, so a user who walked away from a
// playing video would never be idle. The server's counter is read only when
// a listener connects, for the input it could not see.
class X11IdleCounter final : public IdleCounter {
 public:
  // $DISPLAY when `displayName` is empty.
  explicit X11IdleCounter(std::string displayName = {}, Clock& clock = Clock::system());
  ~X11IdleCounter() override;
  X11IdleCounter(const X11IdleCounter&) = delete;
  X11IdleCounter& operator=(const X11IdleCounter&) = delete;

  // The counter of $DISPLAY, process-wide.
  static X11IdleCounter& shared();

  // While the server cannot be reached (no display, the connection broke),
  // the time since the last input seen keeps counting as idle: no input is
  // assumed rather than invented. A broken listener is replaced at the next
  // call.
  int64_t idleMilliseconds() override;

 private:
  void connectLocked();

  const std::string displayName_;
  Clock& clock_;
  std::mutex mutex_;
  bool seeded_ = false;
  // Uptime of the last input, in nanoseconds; written by the listener's
  // thread.
  std::atomic<int64_t> lastInputAt_;
  std::atomic<bool> listenerLost_{false};
  // Last: destroyed first, which ends the thread that writes the fields above.
  std::unique_ptr<X11InputTap> listener_;
};

}  // namespace halvora
