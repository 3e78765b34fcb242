#pragma once

#include <optional>
#include <string>

#include "core/report/ErrorReport.h"

namespace halvora {

class Clock;
class HttpClient;
class ErrorTrackingClient;
class CurrentUserContext;

// The one way anomalies leave the agent. A report passes the per-key
// throttle (one per 600 s), then goes to the error-tracking service and,
// as JSON, to the error-logger endpoint. Callable from any thread; never
// blocks on the network and never throws.
namespace ErrorReporter {

// What the reporter talks to. Unset members fall back to the process-wide
// defaults (system clock, shared HTTP client, the error-tracking sender of
// the deployment's DSN, the current-user context, the deployment's
// error-logger URL and key).
struct Dependencies {
  Clock* clock = nullptr;
  HttpClient* http = nullptr;
  ErrorTrackingClient* tracker = nullptr;
  CurrentUserContext* user = nullptr;
  std::optional<std::string> loggerUrl{};  // empty text: no error-logger posts
  std::optional<std::string> loggerKey{};
};

// Replaces the dependencies. The application calls it once at start-up;
// tests call it with fakes.
void configure(Dependencies dependencies);

void report(ErrorReport report);

// Forgets every throttle key (tests only).
void resetThrottleForTesting();

}  // namespace ErrorReporter
}  // namespace halvora
