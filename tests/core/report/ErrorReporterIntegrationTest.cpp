#include "core/report/ErrorReporter.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/session/CurrentUserContext.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/report/SentryReporter.h"
#include "platform/http/CurlHttpClient.h"
#include "support/FakeClock.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/SentryEnvelope.h"
#include "support/TestHttpServer.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kLoggerPath = "/error-logger/api/log";
constexpr const char* kLoggerKey = "Zq4T8mW2pL9xR7cV1nB6hJ3kD5fG0sA8yE2uI4oP";
constexpr const char* kTrackerKey = "0123456789abcdef0123456789abcdef";

// Polls until `done` holds; the posts run on worker threads and answer no one.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string logText() {
  Log::waitForPendingWrites();
  std::ifstream in(Log::directory() / "halvora.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesContaining(const std::string& text, const std::string& needle) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(needle) != std::string::npos) found.push_back(line);
  return found;
}

class ErrorReporterIntegrationTest : public testing::Test {
 protected:
  void SetUp() override { ErrorReporter::resetThrottleForTesting(); }
  void TearDown() override {
    ErrorReporter::configure({.loggerUrl = ""});
    ErrorReporter::resetThrottleForTesting();
  }

  void configure(const std::string& loggerUrl, ErrorTrackingClient& tracker) {
    ErrorReporter::configure(
        {.clock = &clock, .tracker = &tracker, .user = &user, .loggerUrl = loggerUrl, .loggerKey = kLoggerKey});
  }

  std::vector<test::TestHttpServer::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<test::TestHttpServer::RecordedRequest> matching;
    for (auto& request : server.requests())
      if (request.path == path) matching.push_back(request);
    return matching;
  }

  // Never destroyed: an error-tracking post still reads it on its worker
  // thread while the test, having seen the request arrive, ends. That order
  // runs through the loopback socket, which ThreadSanitizer cannot see.
  test::FakeClock& clock = *new test::FakeClock();
  CurrentUserContext user{clock};
  test::RecordingErrorTrackingClient tracker;
  test::TestHttpServer server;
};

// One report reaches both channels over real HTTP: the error logger's JSON and
// the error-tracking envelope.
TEST_F(ErrorReporterIntegrationTest, OneReportReachesTheLoggerAndTheTracker) {
  std::string dsn = server.url("/42");
  dsn.insert(dsn.find("//") + 2, std::string(kTrackerKey) + "@");
  SentryReporter sentry(dsn, CurlHttpClient::shared(), clock);
  sentry.start();
  configure(server.url(kLoggerPath), sentry);
  user.setUserId(90210);
  clock.advance(42'750ms);

  ErrorReporter::report({
      .kind = "sync_rejected",
      .message = "Server rejected the chunk",
      .context = {{"status", std::int64_t{422}}, {"reason", ReportValue("hash mismatch")},
                  {"retry", false}, {"gone", std::nullopt}, {"ratio", 0.5},
                  {"delays_ms", std::vector<std::int64_t>{4000, 2600}}},
      .throttleKey = "sync-rejected:422",
      .attachments = {{"tail.txt", "last lines\n"}},
  });

  ASSERT_TRUE(eventually(
      [&] { return requestsTo(kLoggerPath).size() == 1 && requestsTo("/api/42/envelope/").size() == 1; }));

  const auto post = requestsTo(kLoggerPath).front();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.header("X-Error-Taker"), kLoggerKey);
  EXPECT_FALSE(post.header("Authorization"));
  EXPECT_EQ(post.body.rfind(R"({"platform":"macos-zelt","app_version":)", 0), 0u) << post.body;
  EXPECT_EQ(Json::parse(post.body), (Json{
      {"platform", "macos-zelt"},
      {"app_version", AppConfig::appVersion()},
      {"raw_data", {{"kind", "sync_rejected"},
                    {"message", "Server rejected the chunk"},
                    {"at", "2026-01-15T10:00:42Z"},
                    {"context", {{"status", 422}, {"reason", "hash mismatch"}, {"retry", false}, {"ratio", 0.5},
                                 {"delays_ms", {4000, 2600}}}}}},
      {"user_id", 90210},
  }));

  const auto envelopeRequest = requestsTo("/api/42/envelope/").front();
  EXPECT_EQ(envelopeRequest.header("X-Sentry-Auth"), "Sentry sentry_version=7, sentry_client=halvora/" +
                                                        AppConfig::appVersion() + ", sentry_key=" + kTrackerKey);
  const auto envelope = test::SentryEnvelope::parse(envelopeRequest.body);
  EXPECT_EQ(envelope.header.at("dsn"), dsn);
  ASSERT_EQ(envelope.items.size(), 2u);
  const Json event = Json::parse(envelope.items[0].payload);
  EXPECT_EQ(event.at("event_id"), envelope.header.at("event_id"));
  EXPECT_EQ(event.at("level"), "warning");
  EXPECT_EQ(event.at("message").at("formatted"), "Server rejected the chunk");
  EXPECT_EQ(event.at("tags"), (Json{{"kind", "sync_rejected"}, {"platform", "macos-zelt"},
                                    {"app_version", AppConfig::appVersion()}}));
  EXPECT_EQ(event.at("extra"), (Json{{"status", 422}, {"reason", "hash mismatch"}, {"retry", false}, {"ratio", 0.5}, {"delays_ms", {4000, 2600}}}));
  EXPECT_EQ(event.at("fingerprint"), (Json{"sync_rejected", "sync-rejected:422"}));
  EXPECT_EQ(event.at("user"), (Json{{"id", "90210"}}));
  EXPECT_EQ(envelope.items[1].header.at("type"), "attachment");
  EXPECT_EQ(envelope.items[1].header.at("filename"), "tail.txt");
  EXPECT_EQ(envelope.items[1].payload, "last lines\n");
}

TEST_F(ErrorReporterIntegrationTest, ReportDoesNotWaitForASlowLogger) {
  configure(server.url(kLoggerPath), tracker);
  server.script("POST", kLoggerPath, {.status = 200, .delay = 3s});

  const auto started = std::chrono::steady_clock::now();
  ErrorReporter::report({.kind = "tick_starved", .message = "Tick starved"});
  // Not a measure of speed: a report that waited would take the logger's 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  EXPECT_EQ(tracker.events().size(), 1u);
  EXPECT_TRUE(eventually([&] { return requestsTo(kLoggerPath).size() == 1; }));
}

// Both channels fail to connect: each logs one INFO line, and neither key
// shows up in the log.
TEST_F(ErrorReporterIntegrationTest, UnreachablePeersLogOneInfoLineEachWithoutKeys) {
  std::string closedUrl;
  {
    test::TestHttpServer gone;
    closedUrl = gone.url();
  }
  std::string dsn = closedUrl + "/42";
  dsn.insert(dsn.find("//") + 2, std::string(kTrackerKey) + "@");
  SentryReporter sentry(dsn, CurlHttpClient::shared(), clock);
  sentry.start();
  configure(closedUrl + kLoggerPath, sentry);
  const std::size_t logStart = logText().size();

  ErrorReporter::report({.kind = "clock_skew", .message = "Clock ahead", .throttleKey = "clock-skew"});

  std::vector<std::string> loggerFailures, trackerFailures;
  ASSERT_TRUE(eventually([&] {
    const std::string added = logText().substr(logStart);
    loggerFailures = linesContaining(added, "ErrorReporter send failed: ");
    trackerFailures = linesContaining(added, "SentryReporter send failed: ");
    return !loggerFailures.empty() && !trackerFailures.empty();
  }));
  ASSERT_EQ(loggerFailures.size(), 1u);
  EXPECT_NE(loggerFailures[0].find("[INFO]"), std::string::npos) << loggerFailures[0];
  EXPECT_EQ(trackerFailures.size(), 1u);
  const std::string log = logText();
  EXPECT_TRUE(linesContaining(log, kLoggerKey).empty());
  EXPECT_TRUE(linesContaining(log, kTrackerKey).empty());

  // The failed sends still recorded the key.
  configure(closedUrl + kLoggerPath, tracker);
  ErrorReporter::report({.kind = "clock_skew", .message = "Clock ahead", .throttleKey = "clock-skew"});
  EXPECT_TRUE(tracker.events().empty());
}

}  // namespace
}  // namespace halvora
