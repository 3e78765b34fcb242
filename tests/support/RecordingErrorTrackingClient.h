#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/report/ErrorTrackingClient.h"

namespace halvora::test {

// Keeps every captured event for the test to inspect. Install it with
// ErrorReporter::configure({.tracker = &client, .loggerUrl = ""}) and call
// ErrorReporter::resetThrottleForTesting() in the fixture.
class RecordingErrorTrackingClient final : public ErrorTrackingClient {
 public:
  void capture(ErrorTrackingEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::vector<ErrorTrackingEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The events whose "kind" tag is `kind`.
  std::vector<ErrorTrackingEvent> ofKind(const std::string& kind) const {
    std::vector<ErrorTrackingEvent> matching;
    for (auto& event : events())
      if (event.tag("kind") == kind) matching.push_back(event);
    return matching;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ErrorTrackingEvent> events_;
};

}  // namespace halvora::test
