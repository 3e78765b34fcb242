#include "core/report/SentryReporter.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "HalvoraSettings.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/report/ReportValueJson.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/random/Uuid.h"
#include "platform/text/AsciiCase.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto kSendTimeout = std::chrono::seconds(15);

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

template <class Test>
bool nonEmptyAndAll(std::string_view text, Test test) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

// Text from reports may hold bytes that are not UTF-8; the event still goes
// out, with those bytes replaced.
std::string dumpLenient(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view levelName(ErrorTrackingEvent::Level level) {
  switch (level) {
    case ErrorTrackingEvent::Level::fatal: return "fatal";
    case ErrorTrackingEvent::Level::error: return "error";
    case ErrorTrackingEvent::Level::warning: return "warning";
  }
  return "warning";
}

// The service's event ids: 32 lower-case hex digits.
std::string newEventId() {
  std::string id;
  for (char c : AsciiCase::lower(Uuid::generate()))
    if (c != '-') id += c;
  return id;
}

std::string release() { return "halvora@" + AppConfig::appVersion(); }

}  // namespace

SentryReporter& SentryReporter::shared() {
  static SentryReporter* instance =
      new SentryReporter(settings::kErrorTrackingDsn, CurlHttpClient::shared(), Clock::system());
  return *instance;
}

SentryReporter::SentryReporter(std::string_view dsn, HttpClient& http, Clock& clock)
    : target_(parseDsn(dsn)), http_(http), clock_(clock) {}

std::optional<SentryReporter::Target> SentryReporter::parseDsn(std::string_view dsn) {
  std::string_view scheme;
  for (std::string_view candidate : {"https://", "http://"})
    if (dsn.starts_with(candidate)) scheme = candidate;
  if (scheme.empty() || dsn.find_first_of("?# \t\r\n") != std::string_view::npos) return std::nullopt;

  const std::string_view rest = dsn.substr(scheme.size());
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view userInfo = rest.substr(0, at);
  // A secret after ':' belongs to retired versions of the protocol; it is
  // never sent, not even inside the DSN the envelope names.
  const std::string_view publicKey = userInfo.substr(0, userInfo.find(':'));
  if (!nonEmptyAndAll(publicKey, isAsciiAlnum)) return std::nullopt;

  std::string_view location = rest.substr(at + 1);
  while (location.ends_with('/')) location.remove_suffix(1);
  const std::size_t hostEnd = location.find('/');
  if (hostEnd == 0 || hostEnd == std::string_view::npos) return std::nullopt;
  const std::size_t projectStart = location.rfind('/') + 1;
  const std::string_view project = location.substr(projectStart);
  if (!nonEmptyAndAll(project, isAsciiDigit)) return std::nullopt;
  // Host, port and any path prefix come before the project id.
  const std::string_view base = location.substr(0, projectStart - 1);

  return Target{
      .dsn = std::string(scheme) + std::string(publicKey) + "@" + std::string(location),
      .endpoint = std::string(scheme) + std::string(base) + "/api/" + std::string(project) + "/envelope/",
      .publicKey = std::string(publicKey),
  };
}

void SentryReporter::start() {
  if (!target_) {
    Log::info("SentryReporter: no usable DSN; error tracking is off");
    return;
  }
  started_ = true;
  Log::info("SentryReporter started: release " + release() + ", environment production");
}

void SentryReporter::capture(ErrorTrackingEvent event) {
  if (!target_ || !started_) return;
  const WallTime at = clock_.now();
  std::string eventId = newEventId();
  WorkerPool::shared().post(
      [&http = http_, &clock = clock_, target = *target_, event = std::move(event), eventId = std::move(eventId), at] {
        send(http, target, envelope(target, event, eventId, at, clock.now()));
      });
}

std::string SentryReporter::envelope(const Target& target, const ErrorTrackingEvent& event,
                                     const std::string& eventId, WallTime at, WallTime sentAt) {
  Json payload = Json::object();
  payload["event_id"] = eventId;
  payload["timestamp"] = TimeFormat::iso8601(at, true);
  payload["platform"] = "native";
  payload["level"] = levelName(event.level);
  if (event.captured) {
    payload["exception"]["values"] =
        Json::array({{{"type", event.captured->type}, {"value", event.captured->description}}});
  } else {
    payload["message"]["formatted"] = event.message;
  }
  Json& tags = payload["tags"] = Json::object();
  for (const auto& [name, value] : event.tags) tags[name] = value;
  if (!event.extras.empty()) {
    Json& extra = payload["extra"] = Json::object();
    for (const auto& [name, value] : event.extras) extra[name] = reportValueJson(value);
  }
  if (!event.fingerprint.empty()) payload["fingerprint"] = event.fingerprint;
  if (event.userId) payload["user"]["id"] = *event.userId;
  payload["release"] = release();
  payload["environment"] = "production";

  const Json header = {{"event_id", eventId},
                       {"sent_at", TimeFormat::iso8601(sentAt, true)},
                       {"dsn", target.dsn}};
  const std::string body = dumpLenient(payload);
  std::string text = dumpLenient(header) + '\n';
  text += dumpLenient(Json{{"type", "event"}, {"content_type", "application/json"}, {"length", body.size()}});
  text += '\n' + body + '\n';
  for (const auto& [filename, contents] : event.attachments) {
    text += dumpLenient(Json{{"type", "attachment"},
                             {"length", contents.size()},
                             {"filename", filename},
                             {"content_type", "text/plain"}});
    text += '\n' + contents + '\n';
  }
  return text;
}

void SentryReporter::send(HttpClient& http, const Target& target, std::string envelope) {
  const HttpRequest request{
      .method = "POST",
      .url = target.endpoint,
      .headers = {{"Content-Type", "application/x-sentry-envelope"},
                  {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=halvora/" + AppConfig::appVersion() +
                                        ", sentry_key=" + target.publicKey}},
      .body = std::move(envelope),
      .connectTimeout = kSendTimeout,
      .timeout = kSendTimeout,
  };
  try {
    const HttpResponse response = http.send(request);
    if (response.status < 200 || response.status > 299) {
      Log::info("SentryReporter: the service answered HTTP " + std::to_string(response.status));
    }
  } catch (const TransportError& e) {
    // The transport's text names host and port only, never the key.
    Log::info(std::string("SentryReporter send failed: ") + e.what());
  }
}

}  // namespace halvora
