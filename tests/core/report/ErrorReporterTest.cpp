#include "core/report/ErrorReporter.h"

#include <chrono>
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/session/CurrentUserContext.h"
#include "core/config/AppConfig.h"
#include "support/FakeClock.h"
#include "support/FakeHttpClient.h"
#include "support/RecordingErrorTrackingClient.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Level = ErrorTrackingEvent::Level;
using Variant = ErrorTrackingEvent::Variant;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

constexpr const char* kLoggerUrl = "https://logs.test/error-logger/api/log";

class ErrorReporterTest : public testing::Test {
 protected:
  void SetUp() override {
    ErrorReporter::resetThrottleForTesting();
    useLogger("");
  }
  void TearDown() override {
    ErrorReporter::configure({.loggerUrl = ""});
    ErrorReporter::resetThrottleForTesting();
  }

  void useLogger(const std::string& url) {
    ErrorReporter::configure(
        {.clock = &clock, .http = &http, .tracker = &tracker, .user = &user, .loggerUrl = url, .loggerKey = "k3y"});
  }

  // Reports `kind` under `key` and tells whether it reached the tracker.
  bool accepted(const std::string& kind, std::optional<std::string> key) {
    const std::size_t before = tracker.events().size();
    ErrorReporter::report({.kind = kind, .message = "m", .throttleKey = std::move(key)});
    return tracker.events().size() > before;
  }

  ErrorTrackingEvent reportOne(ErrorReport report) {
    ErrorReporter::report(std::move(report));
    auto events = tracker.events();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? ErrorTrackingEvent{} : events.back();
  }

  // The kinds of the posts received once `count` have arrived. Posts run on
  // worker threads; a report that should post nothing is followed by one that
  // posts, and the set shows which ones arrived.
  std::multiset<std::string> postedKinds(std::size_t count) {
    EXPECT_TRUE(http.waitForRequests(count));
    std::multiset<std::string> kinds;
    for (const auto& request : http.requests())
      kinds.insert(nlohmann::json::parse(request.body).at("raw_data").at("kind").get<std::string>());
    return kinds;
  }

  test::FakeClock clock;
  CurrentUserContext user{clock};
  test::RecordingErrorTrackingClient tracker;
  test::FakeHttpClient http;
};

TEST_F(ErrorReporterTest, ReportsWithoutKeyAreNeverThrottled) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(accepted("ui_hang", std::nullopt)) << i;
}

TEST_F(ErrorReporterTest, OneReportPerKeyEvery600Seconds) {
  EXPECT_TRUE(accepted("clock_skew", "clock-skew"));
  clock.advance(599s);
  EXPECT_FALSE(accepted("clock_skew", "clock-skew"));
  EXPECT_TRUE(accepted("fd_pressure", "fd-pressure"));  // other keys are unaffected
  clock.advance(1s);  // exactly 600 s after the acceptance, not after the drop
  EXPECT_TRUE(accepted("clock_skew", "clock-skew"));
  clock.advance(599999ms);
  EXPECT_FALSE(accepted("clock_skew", "clock-skew"));
}

TEST_F(ErrorReporterTest, ClockSetBackKeepsKeyThrottledUntil600SecondsPastTheRecord) {
  EXPECT_TRUE(accepted("ui_hang", "ui-hang"));
  clock.stepWall(-1h);
  EXPECT_FALSE(accepted("ui_hang", "ui-hang"));
  clock.stepWall(1h + 599s);
  EXPECT_FALSE(accepted("ui_hang", "ui-hang"));
  clock.stepWall(1s);
  EXPECT_TRUE(accepted("ui_hang", "ui-hang"));
}

TEST_F(ErrorReporterTest, KindsSharingAKeyThrottleEachOther) {
  EXPECT_TRUE(accepted("tap_recreated", "shared"));
  EXPECT_FALSE(accepted("tap_recreate_cap", "shared"));
}

TEST_F(ErrorReporterTest, ThrottledReportIsNotPosted) {
  useLogger(kLoggerUrl);
  ErrorReporter::report({.kind = "first", .message = "m", .throttleKey = "k"});
  ErrorReporter::report({.kind = "dropped", .message = "m", .throttleKey = "k"});
  ErrorReporter::report({.kind = "other", .message = "m", .throttleKey = "k2"});
  EXPECT_EQ(postedKinds(2), (std::multiset<std::string>{"first", "other"}));
}

// A tracker that fails must neither stop the post nor escape report(); the
// key stays recorded.
TEST_F(ErrorReporterTest, FailingTrackerStillPostsAndRecordsTheKey) {
  struct ThrowingTracker final : ErrorTrackingClient {
    void capture(ErrorTrackingEvent) override { throw std::runtime_error("tracker down"); }
  } throwing;
  ErrorReporter::configure({.clock = &clock, .http = &http, .tracker = &throwing, .user = &user,
                            .loggerUrl = kLoggerUrl, .loggerKey = "k3y"});
  EXPECT_NO_THROW(ErrorReporter::report({.kind = "first", .message = "m", .throttleKey = "k"}));
  ErrorReporter::report({.kind = "dropped", .message = "m", .throttleKey = "k"});
  ErrorReporter::report({.kind = "other", .message = "m"});
  EXPECT_EQ(postedKinds(2), (std::multiset<std::string>{"first", "other"}));
}

TEST_F(ErrorReporterTest, LevelFollowsKind) {
  const std::pair<const char*, Level> cases[] = {
      {"crash", Level::fatal},         {"ui_hang_restart", Level::fatal}, {"unhandled_error", Level::error},
      {"api_error", Level::error},     {"clock_skew", Level::warning},    {"forced_logout", Level::warning},
      {"crash_report", Level::warning}, {"", Level::warning},
  };
  for (const auto& [kind, level] : cases) {
    ErrorReporter::report({.kind = kind, .message = "m"});
    EXPECT_EQ(tracker.events().back().level, level) << kind;
  }
}

TEST_F(ErrorReporterTest, MessageEventCarriesTagsContextAttachmentsAndUser) {
  user.setUserId(4711);
  const auto event = reportOne({
      .kind = "sync_stalled",
      .message = "Sync made no progress",
      .context = {{"gone", std::nullopt}, {"pending", std::int64_t{3}}, {"why", ReportValue("timeout")}},
      .attachments = {{"log.txt", "line 1\nline 2\n"}},
  });
  EXPECT_EQ(event.variant, Variant::message);
  EXPECT_EQ(event.message, "Sync made no progress");
  EXPECT_FALSE(event.captured);
  EXPECT_THAT(event.tags, ElementsAre(Pair("kind", "sync_stalled"), Pair("platform", "macos-zelt"),
                                      Pair("app_version", AppConfig::appVersion())));
  EXPECT_THAT(event.extras, ElementsAre(Pair("pending", ReportValue(std::int64_t{3})),
                                        Pair("why", ReportValue("timeout"))));
  EXPECT_THAT(event.attachments, ElementsAre(Pair("log.txt", "line 1\nline 2\n")));
  EXPECT_THAT(event.fingerprint, ElementsAre("sync_stalled", "Sync made no progress"));
  EXPECT_EQ(event.userId, "4711");
}

TEST_F(ErrorReporterTest, OnlyAbsentContextAndNoUserLeaveExtrasAndUserUnset) {
  const auto event = reportOne({.kind = "clock_skew", .message = "m", .context = {{"a", std::nullopt}}});
  EXPECT_THAT(event.extras, IsEmpty());
  EXPECT_FALSE(event.userId);
}

TEST_F(ErrorReporterTest, CapturedVariantAndFingerprintFollowWhatIsGiven) {
  const ReportedError error{.type = "APIError", .description = "server said no"};
  const ReportedError exception{.type = "NSRangeException", .description = "index 3 beyond bounds"};
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::optional<ReportedError> error;
    std::optional<ReportedError> exception;
    Variant variant;
    std::optional<ReportedError> captured;
    std::vector<std::string> fingerprint;
  };
  const Case cases[] = {
      {"key only", "k", {}, {}, Variant::message, {}, {"kind", "k"}},
      {"nothing", {}, {}, {}, Variant::message, {}, {"kind", "msg"}},
      {"key and error", "k", error, {}, Variant::error, error, {"kind", "k"}},
      {"error only", {}, error, {}, Variant::error, error, {}},
      {"exception only", {}, {}, exception, Variant::exception, exception, {}},
      {"exception wins over error", {}, error, exception, Variant::exception, exception, {}},
  };
  for (const Case& c : cases) {
    ErrorReporter::resetThrottleForTesting();
    ErrorReporter::report({.kind = "kind",
                           .message = "msg",
                           .context = {{"n", ReportValue(1.5)}},
                           .throttleKey = c.key,
                           .error = c.error,
                           .exception = c.exception});
    const auto event = tracker.events().back();
    EXPECT_EQ(event.variant, c.variant) << c.name;
    EXPECT_EQ(event.captured.has_value(), c.captured.has_value()) << c.name;
    if (event.captured && c.captured) {
      EXPECT_EQ(event.captured->type, c.captured->type) << c.name;
      EXPECT_EQ(event.captured->description, c.captured->description) << c.name;
    }
    EXPECT_EQ(event.fingerprint, c.fingerprint) << c.name;
    std::vector<std::pair<std::string, ReportValue>> extras{{"n", 1.5}};
    if (c.captured) extras.emplace_back("report_message", "msg");
    EXPECT_EQ(event.extras, extras) << c.name;
  }
}

TEST_F(ErrorReporterTest, PostsCompactBodyInFieldOrderWithWholeSecondTime) {
  useLogger(kLoggerUrl);
  user.setUserId(12);
  clock.advance(1500ms);
  ErrorReporter::report({
      .kind = "api_error",
      .message = "Request failed",
      .context = {{"status", std::int64_t{500}},
                  {"absent", std::nullopt},
                  {"path", ReportValue("/api/track")},
                  {"retry", true},
                  {"ratio", 0.25}},
      .throttleKey = "api:500:/api/track",
  });
  ASSERT_TRUE(http.waitForRequests(1));
  const HttpRequest request = http.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, kLoggerUrl);
  EXPECT_EQ(request.timeout, 5s);
  EXPECT_EQ(request.body,
            R"({"platform":"macos-zelt","app_version":")" + AppConfig::appVersion() +
                R"(","raw_data":{"kind":"api_error","message":"Request failed","at":"2026-01-15T10:00:01Z",)"
                R"("context":{"status":500,"path":"/api/track","retry":true,"ratio":0.25}},"user_id":12})");
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(findHeader(request.headers, "Content-Type"), "application/json");
  EXPECT_EQ(findHeader(request.headers, "X-Error-Taker"), "k3y");
}

TEST_F(ErrorReporterTest, PostWithoutContextOrUserLeavesThoseMembersOut) {
  useLogger(kLoggerUrl);
  ErrorReporter::report({.kind = "forced_logout", .message = "m", .context = {{"a", std::nullopt}}});
  ASSERT_TRUE(http.waitForRequests(1));
  const auto body = nlohmann::json::parse(http.requests().front().body);
  EXPECT_FALSE(body.contains("user_id"));
  EXPECT_FALSE(body.at("raw_data").contains("context"));
}

// An address that is not a URL, or text that cannot become JSON, posts
// nothing; the tracker still sees the report.
TEST_F(ErrorReporterTest, UnusableUrlOrBodyPostsNothing) {
  for (const char* url : {"not a url", "https://", "ftp://logs.test/log", "https://logs test/log"}) {
    useLogger(url);
    ErrorReporter::report({.kind = "bad_url", .message = "m"});
  }
  useLogger(kLoggerUrl);
  ErrorReporter::report({.kind = "bad_text", .message = "caf\xE9"});
  ErrorReporter::report({.kind = "bad_context", .message = "m", .context = {{"t", ReportValue("\xFF")}}});
  ErrorReporter::report({.kind = "fine", .message = "m"});
  EXPECT_EQ(postedKinds(1), (std::multiset<std::string>{"fine"}));
  EXPECT_EQ(tracker.events().size(), 7u);
}

}  // namespace
}  // namespace halvora
