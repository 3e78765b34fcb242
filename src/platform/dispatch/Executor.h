#pragma once

#include <chrono>
#include <functional>

#include "platform/dispatch/TimerHandle.h"

namespace halvora {

using Work = std::function<void()>;
using Millis = std::chrono::milliseconds;

// Something that runs work one item at a time: a serial queue's thread, the
// main thread, or a test executor pumped by the test. Services take an
// Executor& so tests can drive them on virtual time.
class Executor {
 public:
  virtual ~Executor() = default;

  // Queues work to run after everything queued before it.
  virtual void async(Work work) = 0;
  // Runs work once, no earlier than `delay` from now.
  virtual TimerHandle asyncAfter(Millis delay, Work work) = 0;
  // Runs work first after `initialDelay`, then every `interval` until the
  // handle is cancelled. Missed runs (a busy executor, a suspended machine)
  // collapse into one; the schedule then continues on its grid. The interval
  // must be positive (std::invalid_argument otherwise).
  virtual TimerHandle repeating(Millis initialDelay, Millis interval, Work work) = 0;
  // True when called from the code this executor is running.
  virtual bool isCurrent() const = 0;
};

}  // namespace halvora
