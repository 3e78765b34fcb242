#pragma once

#include "core/report/ErrorTrackingEvent.h"

namespace halvora {

// The outside error-tracking service as the reporter sees it. capture()
// hands one event over and returns at once; delivery is the client's
// business. Thread-safe.
class ErrorTrackingClient {
 public:
  virtual ~ErrorTrackingClient() = default;
  virtual void capture(ErrorTrackingEvent event) = 0;
};

}  // namespace halvora
