#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "core/report/ErrorTrackingClient.h"
#include "platform/time/Clock.h"

namespace halvora {

class HttpClient;

// Sends events to the error-tracking service in its envelope format: one
// POST per event to the DSN's envelope endpoint, on the worker pool, fire and
// forget. Events carry release "halvora@<version>", environment "production",
// and no personal data beyond the user id the reporter sets. A DSN that is
// empty or does not parse disables the sender: every event is dropped.
class SentryReporter final : public ErrorTrackingClient {
 public:
  // The sender for the deployment's DSN, over the shared HTTP client and the
  // system clock; created on first use and never destroyed.
  static SentryReporter& shared();

  // `dsn`: "{scheme}://{public key}[:{secret}]@{host}[:{port}][/{path}]/{project id}".
  SentryReporter(std::string_view dsn, HttpClient& http, Clock& clock);
  SentryReporter(const SentryReporter&) = delete;
  SentryReporter& operator=(const SentryReporter&) = delete;

  // Starts accepting events; until then capture() drops them, as the
  // service's own clients do before they are started. Called once by the
  // application at start-up.
  void start();

  // Returns at once; the envelope is built and sent on the worker pool,
  // which uses the HTTP client and the clock but not this object.
  void capture(ErrorTrackingEvent event) override;

 private:
  struct Target {
    std::string dsn;        // as given, less any secret and trailing '/'
    std::string endpoint;   // "{scheme}://{host}[:{port}][/{path}]/api/{project id}/envelope/"
    std::string publicKey;
  };

  static std::optional<Target> parseDsn(std::string_view dsn);
  static std::string envelope(const Target& target, const ErrorTrackingEvent& event, const std::string& eventId,
                              WallTime at, WallTime sentAt);
  static void send(HttpClient& http, const Target& target, std::string envelope);

  const std::optional<Target> target_;
  HttpClient& http_;
  Clock& clock_;
  std::atomic<bool> started_{false};
};

}  // namespace halvora
