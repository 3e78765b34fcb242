#pragma once

#include <functional>

namespace halvora {

// Changes of the machine's time zone as the application state hears of them.
// Main thread only.
class TimeZoneEventsSeam {
 public:
  virtual ~TimeZoneEventsSeam() = default;

  // Calls `onChange` on the main thread after every later change of the
  // system time zone, for as long as the process runs.
  virtual void observe(std::function<void()> onChange) = 0;
};

}  // namespace halvora
