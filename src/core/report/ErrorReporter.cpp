#include "core/report/ErrorReporter.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "HalvoraSettings.h"
#include "core/session/CurrentUserContext.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/report/ErrorTrackingClient.h"
#include "core/report/ReportValueJson.h"
#include "core/report/SentryReporter.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/time/Clock.h"
#include "platform/time/TimeFormat.h"

namespace halvora::ErrorReporter {
namespace {

using Json = nlohmann::ordered_json;
using Context = std::vector<std::pair<std::string, ReportValue>>;

constexpr auto kThrottleWindow = std::chrono::seconds(600);
// Bounds how long a post's resources live; nobody waits for the answer.
constexpr auto kPostTimeout = std::chrono::seconds(5);
constexpr std::string_view kPlatform = "macos-zelt";

// Created on first use and never destroyed, so a report made by a background
// thread while the process exits still finds it.
struct State {
  std::mutex mutex;  // guards both members; never held while a channel is used
  Dependencies dependencies;
  std::map<std::string, WallTime> lastSent;
};

State& state() {
  static State* instance = new State();
  return *instance;
}

std::string defaultLoggerUrl() {
  const std::string_view host = settings::kErrorLoggerHost;
  if (host.empty()) return {};
  return "https://" + std::string(host) + "/error-logger/api/log";
}

// An http(s) URL with a host; anything else is not posted to, since the
// transport would only fail on it.
bool isPostableUrl(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (!url.starts_with(scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    return !host.empty() && host.find_first_of(" \t\r\n") == std::string_view::npos;
  }
  return false;
}

ErrorTrackingEvent::Level levelFor(std::string_view kind) {
  if (kind == "crash" || kind == "ui_hang_restart") return ErrorTrackingEvent::Level::fatal;
  if (kind == "unhandled_error" || kind == "api_error") return ErrorTrackingEvent::Level::error;
  return ErrorTrackingEvent::Level::warning;
}

// True when the report may go out; records the acceptance under the lock, so
// two threads reporting with one key at the same moment send one report.
bool acceptThrottled(State& s, const std::string& key, WallTime now) {
  auto found = s.lastSent.find(key);
  // A negative elapsed time (the clock was set back) counts as too recent.
  if (found != s.lastSent.end() && now - found->second < kThrottleWindow) return false;
  s.lastSent[key] = now;
  return true;
}

ErrorTrackingEvent makeEvent(const ErrorReport& report, const Context& context,
                             std::optional<std::int64_t> userId) {
  ErrorTrackingEvent event;
  event.level = levelFor(report.kind);
  event.message = report.message;
  if (report.exception) {
    event.variant = ErrorTrackingEvent::Variant::exception;
    event.captured = report.exception;
  } else if (report.error) {
    event.variant = ErrorTrackingEvent::Variant::error;
    event.captured = report.error;
  }
  event.tags = {{"kind", report.kind}, {"platform", std::string(kPlatform)},
                {"app_version", AppConfig::appVersion()}};
  event.extras = context;
  // A captured error or exception carries its own text; the summary rides along.
  if (event.captured) event.extras.emplace_back("report_message", report.message);
  event.attachments = report.attachments;
  if (report.throttleKey) {
    event.fingerprint = {report.kind, *report.throttleKey};
  } else if (!event.captured) {
    event.fingerprint = {report.kind, report.message};
  }
  if (userId) event.userId = std::to_string(*userId);
  return event;
}

// The body, or nothing when it cannot be serialised (text that is not UTF-8).
std::optional<std::string> loggerBody(const ErrorReport& report, const Context& context,
                                      std::optional<std::int64_t> userId, WallTime now) {
  Json rawData = Json::object();
  rawData["kind"] = report.kind;
  rawData["message"] = report.message;
  rawData["at"] = TimeFormat::iso8601(now);
  if (!context.empty()) {
    Json& values = rawData["context"] = Json::object();
    for (const auto& [key, value] : context) values[key] = reportValueJson(value);
  }
  Json body = Json::object();
  body["platform"] = kPlatform;
  body["app_version"] = AppConfig::appVersion();
  body["raw_data"] = std::move(rawData);
  if (userId) body["user_id"] = *userId;
  try {
    return body.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

void post(HttpClient& http, std::string url, std::string key, std::string body) {
  HttpRequest request{
      .method = "POST",
      .url = std::move(url),
      .headers = {{"Content-Type", "application/json"}, {"X-Error-Taker", std::move(key)}},
      .body = std::move(body),
      .connectTimeout = kPostTimeout,
      .timeout = kPostTimeout,
  };
  WorkerPool::shared().post([&http, request = std::move(request)] {
    try {
      http.send(request);  // the answer, whatever its status, is of no interest
    } catch (const TransportError& e) {
      // The transport's text names host and port only, never the key.
      Log::info(std::string("ErrorReporter send failed: ") + e.what());
    }
  });
}

void send(ErrorReport& report) {
  State& s = state();
  Dependencies dependencies;
  WallTime now;
  {
    std::lock_guard lock(s.mutex);
    dependencies = s.dependencies;
    now = (dependencies.clock ? *dependencies.clock : Clock::system()).now();
    if (report.throttleKey && !acceptThrottled(s, *report.throttleKey, now)) return;
  }

  Context context;
  for (auto& [key, value] : report.context)
    if (value) context.emplace_back(std::move(key), std::move(*value));

  CurrentUserContext& user = dependencies.user ? *dependencies.user : CurrentUserContext::shared();
  const std::optional<std::int64_t> userId = user.userId();

  // The tracker's trouble is its own: the post goes out either way.
  try {
    ErrorTrackingClient& tracker = dependencies.tracker ? *dependencies.tracker : SentryReporter::shared();
    tracker.capture(makeEvent(report, context, userId));
  } catch (...) {
  }

  const std::string url = dependencies.loggerUrl.value_or(defaultLoggerUrl());
  if (!isPostableUrl(url)) return;
  std::optional<std::string> body = loggerBody(report, context, userId, now);
  if (!body) return;
  HttpClient& http = dependencies.http ? *dependencies.http : CurlHttpClient::shared();
  post(http, url, dependencies.loggerKey.value_or(settings::kErrorLoggerKey), std::move(*body));
}

}  // namespace

void configure(Dependencies dependencies) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.dependencies = std::move(dependencies);
}

void report(ErrorReport report) {
  // Reporting is the last resort of every failure path; it must not become
  // one itself.
  try {
    send(report);
  } catch (...) {
  }
}

void resetThrottleForTesting() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.lastSent.clear();
}

}  // namespace halvora::ErrorReporter
