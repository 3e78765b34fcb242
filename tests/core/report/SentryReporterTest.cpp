#include "core/report/SentryReporter.h"

#include <chrono>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "support/FakeClock.h"
#include "support/FakeHttpClient.h"
#include "support/SentryEnvelope.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
const std::string kDsn = std::string("https://") + kKey + "@o7.ingest.example/4242";

std::string authFor(const std::string& key) {
  return "Sentry sentry_version=7, sentry_client=halvora/" + AppConfig::appVersion() + ", sentry_key=" + key;
}

class SentryReporterTest : public testing::Test {
 protected:
  // Captures `event` on a started sender for kDsn and returns the envelope sent.
  test::SentryEnvelope sendOne(ErrorTrackingEvent event) {
    SentryReporter sender(kDsn, http, clock);
    sender.start();
    sender.capture(std::move(event));
    EXPECT_TRUE(http.waitForRequests(1));
    return test::SentryEnvelope::parse(http.requests().at(0).body);
  }

  test::FakeClock clock;
  test::FakeHttpClient http;
};

TEST_F(SentryReporterTest, PostsToTheEnvelopeEndpointOfTheDsnWithThePublicKey) {
  struct Case {
    std::string dsn;
    std::string endpoint;
    std::string key;
  };
  const Case cases[] = {
      {kDsn, "https://o7.ingest.example/api/4242/envelope/", kKey},
      {"http://abc123@127.0.0.1:9000/prefix/7/", "http://127.0.0.1:9000/prefix/api/7/envelope/", "abc123"},
      // The retired secret part is never sent.
      {"https://pub:s3cr3t@tracker.example/9", "https://tracker.example/api/9/envelope/", "pub"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SentryReporter sender(cases[i].dsn, http, clock);
    sender.start();
    sender.capture({.message = "m"});
    ASSERT_TRUE(http.waitForRequests(i + 1)) << cases[i].dsn;
    const HttpRequest request = http.requests().at(i);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, cases[i].endpoint);
    EXPECT_EQ(findHeader(request.headers, "X-Sentry-Auth"), authFor(cases[i].key));
    EXPECT_EQ(findHeader(request.headers, "Content-Type"), "application/x-sentry-envelope");
    EXPECT_EQ(request.body.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(request.headers.size(), 2u);
  }
}

// A DSN that is empty or does not parse disables the sender, and so does not
// having started it. Each dropped capture is followed by one that sends, so a
// stray send would show up among the requests.
TEST_F(SentryReporterTest, DropsEventsWhenDisabledOrNotStarted) {
  SentryReporter working(kDsn, http, clock);
  SentryReporter notStarted(kDsn, http, clock);
  notStarted.capture({.message = "not started"});
  for (const char* dsn : {"", "not a dsn", "https://o7.ingest.example/42", "https://key@o7.ingest.example",
                          "https://key@o7.ingest.example/abc", "ftp://key@o7.ingest.example/1", "https://key@/42",
                          "https://k-y@o7.ingest.example/42", "https://key@o7.ingest.example/42?x=1"}) {
    SentryReporter disabled(dsn, http, clock);
    disabled.start();
    disabled.capture({.message = dsn});
  }
  working.start();
  working.capture({.message = "sent"});
  ASSERT_TRUE(http.waitForRequests(1));
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto envelope = test::SentryEnvelope::parse(requests[0].body);
  EXPECT_EQ(Json::parse(envelope.items.at(0).payload).at("message").at("formatted"), "sent");
}

TEST_F(SentryReporterTest, EnvelopeCarriesTheScopedExceptionEventAndAttachments) {
  clock.advance(1234ms);
  const auto envelope = sendOne({
      .level = ErrorTrackingEvent::Level::fatal,
      .variant = ErrorTrackingEvent::Variant::exception,
      .message = "Crashed",
      .captured = ReportedError{.type = "NSRangeException", .description = "index 3 beyond bounds"},
      .tags = {{"kind", "crash"}, {"platform", "macos-zelt"}, {"app_version", "2.0.8"}},
      .extras = {{"stack", ReportValue("frame 1")},
                 {"depth", std::int64_t{3}},
                 {"report_message", ReportValue("Crashed")}},
      .attachments = {{"log.txt", "line 1\nline 2\n"}, {"a.txt", "\n\n"}},
      .fingerprint = {"crash", "ui-hang"},
      .userId = "4711",
  });

  const std::string eventId = envelope.header.at("event_id");
  EXPECT_TRUE(std::regex_match(eventId, std::regex("[0-9a-f]{32}"))) << eventId;
  EXPECT_EQ(envelope.header, (Json{{"event_id", eventId}, {"sent_at", "2026-01-15T10:00:01.234Z"}, {"dsn", kDsn}}));

  ASSERT_EQ(envelope.items.size(), 3u);
  const auto& event = envelope.items[0];
  EXPECT_EQ(event.header, (Json{{"type", "event"}, {"content_type", "application/json"},
                                {"length", event.payload.size()}}));
  EXPECT_EQ(Json::parse(event.payload), (Json{
      {"event_id", eventId},
      {"timestamp", "2026-01-15T10:00:01.234Z"},
      {"platform", "native"},
      {"level", "fatal"},
      {"exception", {{"values", Json::array({{{"type", "NSRangeException"}, {"value", "index 3 beyond bounds"}}})}}},
      {"tags", {{"kind", "crash"}, {"platform", "macos-zelt"}, {"app_version", "2.0.8"}}},
      {"extra", {{"stack", "frame 1"}, {"depth", 3}, {"report_message", "Crashed"}}},
      {"fingerprint", {"crash", "ui-hang"}},
      {"user", {{"id", "4711"}}},
      {"release", "halvora@" + AppConfig::appVersion()},
      {"environment", "production"},
  }));

  // Attachments follow in file-name order, framed by their length.
  EXPECT_EQ(envelope.items[1].header, (Json{{"type", "attachment"}, {"length", 2}, {"filename", "a.txt"},
                                           {"content_type", "text/plain"}}));
  EXPECT_EQ(envelope.items[1].payload, "\n\n");
  EXPECT_EQ(envelope.items[2].header.at("filename"), "log.txt");
  EXPECT_EQ(envelope.items[2].payload, "line 1\nline 2\n");
}

TEST_F(SentryReporterTest, MessageEventLeavesOutWhatItDoesNotHave) {
  const auto envelope = sendOne({.level = ErrorTrackingEvent::Level::warning, .message = "Clock is ahead"});
  ASSERT_EQ(envelope.items.size(), 1u);
  const Json payload = Json::parse(envelope.items[0].payload);
  EXPECT_EQ(payload.at("message"), (Json{{"formatted", "Clock is ahead"}}));
  EXPECT_EQ(payload.at("level"), "warning");
  for (const char* absent : {"exception", "extra", "fingerprint", "user"})
    EXPECT_FALSE(payload.contains(absent)) << absent;
}

TEST_F(SentryReporterTest, TextThatIsNotUtf8IsReplacedNotDropped) {
  const auto envelope = sendOne({.level = ErrorTrackingEvent::Level::error,
                                 .message = "caf\xE9",
                                 .attachments = {{"n\xFF.txt", "raw \xFF bytes"}}});
  const Json payload = Json::parse(envelope.items.at(0).payload);
  EXPECT_EQ(payload.at("message").at("formatted"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(payload.at("level"), "error");
  EXPECT_EQ(envelope.items.at(1).header.at("filename"), "n\xEF\xBF\xBD.txt");
  EXPECT_EQ(envelope.items.at(1).payload, "raw \xFF bytes");  // attachment bytes go as they are
}

}  // namespace
}  // namespace halvora
