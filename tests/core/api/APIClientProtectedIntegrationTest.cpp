#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "platform/time/TimeFormat.h"
#include "support/APIClientHarness.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Answer;
using test::APIClientHarness;
using test::numberedSession;
using test::outcome;

const std::string kEnded = "Your session has ended. Please sign in again.";
const std::string kRevoked = "Your session was revoked by an administrator. Please sign in again.";
const std::string kMissing = "Your session could not be found. Please sign in again.";
const std::string kBanned = "Your account has been banned.";

Answer remarkAnswer(int status, const std::string& remark) {
  return {.status = status, .body = json{{"remark", remark}}.dump()};
}

// One row per way a protected request can go: the answers of tasks/save
// (first attempt, then the repeat), the refresh's answer when it is not the
// default success, and everything the request causes.
TEST(APIClientProtectedIntegrationTest, DecisionTableAndHeals) {
  struct Row {
    const char* name;
    std::vector<Answer> answers;
    std::optional<Answer> refresh{};
    bool reportHTTPErrors = true;
    // Expected:
    std::string result;  // "ok <body>" or the outcome()
    std::size_t refreshes = 0;
    std::vector<std::string> reports{};
    std::vector<std::string> forcedLogouts{};
    std::map<std::string, std::string> context{};  // entries of the first report
  };
  const Row rows[] = {
      {.name = "2xx returns the body", .answers = {{.body = R"({"id":9})"}}, .result = R"(ok {"id":9})"},
      {.name = "proof retry heals with a new challenge and token",
       .answers = {remarkAnswer(428, "proof_retry"), {.body = "{}"}},
       .result = "ok {}",
       .refreshes = 1},
      {.name = "proof retry whose refresh is refused",
       .answers = {remarkAnswer(428, "proof_retry")},
       .refresh = Answer{.status = 401},
       .result = "http 428",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kEnded},
       .context = {{"remark_code", "none"}, {"session_source", "none"}, {"token_id", "1"}}},
      {.name = "proof retry repeats even when the refresh fails otherwise",
       .answers = {remarkAnswer(428, "proof_retry"), {.body = "{}"}},
       .refresh = Answer{.status = 500},
       .result = "ok {}",
       .refreshes = 1},
      {.name = "a second proof retry is an ordinary error",
       .answers = {remarkAnswer(428, "proof_retry"), remarkAnswer(428, "proof_retry")},
       .result = "http 428",
       .refreshes = 1,
       .reports = {"api_error"},
       .context = {{"endpoint", "tasks/save"}, {"status", "428"}}},
      {.name = "428 without proof_retry",
       .answers = {remarkAnswer(428, "other")},
       .result = "http 428",
       .reports = {"api_error"}},
      {.name = "a 401 on the repeat after a proof retry",
       .answers = {remarkAnswer(428, "proof_retry"), {.status = 401}},
       .result = "http 401",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kEnded},
       .context = {{"status", "401"}, {"healed", "true"}, {"token_id", "2"}}},
      {.name = "banned on a 403: logout without a heal",
       .answers = {remarkAnswer(403, "banned")},
       .result = "http 403",
       .reports = {"forced_logout"},
       .forcedLogouts = {kBanned}},
      {.name = "banned on a 2xx",
       .answers = {remarkAnswer(200, "banned")},
       .result = "http 200",
       .reports = {"forced_logout"},
       .forcedLogouts = {kBanned},
       .context = {{"remark_code", "none"}}},
      {.name = "401 heals by refresh", .answers = {{.status = 401}, {.body = "{}"}}, .result = "ok {}", .refreshes = 1},
      {.name = "401 again after the heal",
       .answers = {{.status = 401}, {.status = 401}},
       .result = "http 401",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kEnded},
       .context = {{"endpoint", "tasks/save"},
                   {"status", "401"},
                   {"healed", "true"},
                   {"remark_code", "none"},
                   {"session_source", "refresh"},
                   {"token_id", "2"}}},
      {.name = "session_revoked on a 200, twice",
       .answers = {remarkAnswer(200, "session_revoked"), remarkAnswer(200, "session_revoked")},
       .result = "http 200",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kRevoked},
       .context = {{"remark", "session_revoked"}, {"remark_code", "revoked"}, {"healed", "true"}}},
      {.name = "403 session_missing whose refresh is refused",
       .answers = {remarkAnswer(403, "session_missing")},
       .refresh = Answer{.status = 403, .body = R"({"data":{"reason_code":"token_missing"}})"},
       .result = "http 403",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kMissing},
       .context = {{"endpoint", "tasks/save"},
                   {"status", "403"},
                   {"remark", "session_missing"},
                   {"refresh_status", "403"},
                   {"healed", "false"},
                   {"refresh_why", "ownerless"},
                   {"remark_code", "missing"}}},
      {.name = "401 whose refresh is refused inside a 200",
       .answers = {remarkAnswer(401, "unauthenticated")},
       .refresh = remarkAnswer(200, "banned"),
       .result = "http 401",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kEnded},
       .context = {{"refresh_status", "401"}, {"refresh_why", "none"}, {"remark_code", "denied"}}},
      {.name = "401 while the refresh cannot reach the server",
       .answers = {{.status = 401}},
       .refresh = Answer{.drop = true},
       .result = "http 401",
       .refreshes = 1,
       .reports = {"sync_auth_storm"},
       .context = {{"endpoint", "tasks/save"}, {"status", "401"}}},
      {.name = "5xx reported", .answers = {{.status = 503}}, .result = "http 503", .reports = {"api_error"}},
      {.name = "5xx unreported when not asked",
       .answers = {{.status = 503}},
       .reportHTTPErrors = false,
       .result = "http 503"},
      {.name = "3xx thrown unreported", .answers = {{.status = 302}}, .result = "http 302"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    APIClientHarness h;
    h.client.setSession(numberedSession(1));
    for (const Answer& answer : row.answers) h.server.script("POST", "/api/tasks/save", answer);
    if (row.refresh) h.server.script("POST", "/api/auth/refresh", *row.refresh);

    std::string body;
    std::string result = outcome(
        [&] { body = h.client.postProtected("tasks/save", json{{"title", "T"}}, row.reportHTTPErrors); });
    if (result == "ok") result += " " + body;
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), row.refreshes);
    EXPECT_EQ(h.reportKinds(), row.reports);
    EXPECT_EQ(h.forcedLogouts(), row.forcedLogouts);
    if (!row.context.empty() && !h.reports().empty()) {
      const auto context = test::contextOf(h.reports()[0]);
      for (const auto& [key, value] : row.context) {
        EXPECT_TRUE(context.contains(key) && context.at(key) == value) << key << " expected " << value;
      }
    }

    // Every attempt was sent with the JSON body and a valid proof of the
    // challenge fetched for it; a repeat after a heal carries the token the
    // heal's refresh brought (if it did) and a new challenge.
    const auto attempts = h.requestsTo("/api/tasks/save");
    ASSERT_EQ(attempts.size(), row.answers.size());
    const auto challenges = h.requestsTo("/api/proof/challenge");
    ASSERT_EQ(challenges.size(), attempts.size());
    const bool refreshed = row.refreshes > 0 && (!row.refresh || row.refresh->status == 200) &&
                           !(row.refresh && row.refresh->body.find("remark") != std::string::npos);
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      SCOPED_TRACE("attempt " + std::to_string(i));
      EXPECT_EQ(json::parse(attempts[i].body), (json{{"title", "T"}}));
      EXPECT_EQ(attempts[i].header("Content-Type"), "application/json");
      EXPECT_EQ(attempts[i].header("Authorization"),
                i > 0 && refreshed ? "Bearer 2|AccessSecret2" : "Bearer 1|AccessSecret1");
      const json proof = APIClientHarness::proofOf(attempts[i]);
      ASSERT_FALSE(proof.is_null());
      EXPECT_TRUE(APIClientHarness::proofVerifies(proof));
      EXPECT_EQ(proof.at("challenge_id"), "c" + std::to_string(i + 1));
      EXPECT_EQ(proof.at("method"), "POST");
      EXPECT_EQ(proof.at("path"), "/api/tasks/save");
    }
  }
}

// User 42's request meets a heal - the 401 refresh heal, the proof retry,
// or the proof retry of a time stamp out of the server's window - whose
// refresh is held at the verifying server while 42 signs out (and user 7
// signs in). Whatever the held refresh then answers, nothing more is sent:
// every attempt and challenge carried 42's token, nobody was signed out or
// reported, 7's session stays as it was, and the request fails with
// sessionChanged, neither a refusal nor an HTTP status.
TEST(APIClientProtectedIntegrationTest, ARequestIsNeverSentAgainUnderAnotherSession) {
  enum class Heal { authentication, proofRetry, clockSkew };
  struct Trigger {
    const char* name;
    Heal heal;
    bool upload;  // the multipart upload, else a JSON call
  };
  const Trigger triggers[] = {
      {"401 heal", Heal::authentication, false},
      {"proof retry", Heal::proofRetry, false},
      {"clock-skew proof retry", Heal::clockSkew, false},
      {"upload's proof retry", Heal::proofRetry, true},
      {"upload's clock-skew proof retry", Heal::clockSkew, true},
  };
  const std::pair<const char*, std::optional<Answer>> refreshes[] = {
      {"refresh 503", Answer{.status = 503}},
      {"refresh 200", std::nullopt},  // the server renews 42's tokens
      {"refresh 401", Answer{.status = 401}},
  };
  const json ada = {{"id", 42}, {"email", "ada@example.com"}, {"fullname", "Ada Example"}};
  const json bob = {{"id", 7}, {"email", "bob@example.com"}, {"fullname", "Bob Example"}};
  for (const Trigger& trigger : triggers) {
    for (const auto& [refreshName, refresh] : refreshes) {
      for (const bool bobSignsIn : {false, true}) {
        SCOPED_TRACE(std::string(trigger.name) + ", " + refreshName + (bobSignsIn ? ", 7 signs in" : ", 42 only signs out"));
        APIClientHarness h({.server = APIClientHarness::Server::verifying});
        const std::string route = trigger.upload ? "/api/tracks/screenshot" : "/api/tasks/save";
        h.api.handleProtected("POST", trigger.upload ? "tracks/screenshot" : "tasks/save",
                              [](const test::Recorded&) { return Answer{.body = "{}"}; });
        h.api.acceptLogins(ada);
        const std::string adaToken = h.client.login("ada@example.com", "pw").accessToken;
        auto send = [&] {
          if (trigger.upload) {
            h.client.postProtectedMultipart("tracks/screenshot", {{"task_id", "3"}}, "screenshots[]", "shot.webp",
                                            "image-bytes", "image/webp");
          } else {
            h.client.postProtected("tasks/save", json{{"title", "T"}}, true);
          }
        };
        std::size_t attempts = 1;
        switch (trigger.heal) {
          case Heal::authentication:
            h.api.revokeAccessToken(adaToken);
            break;
          case Heal::proofRetry:
            h.server.script("POST", route, remarkAnswer(428, "proof_retry"));
            break;
          case Heal::clockSkew:
            // A challenge is cached; the device's idea of the server clock
            // then jumps an hour ahead, so the next proof signs a stale time.
            ASSERT_EQ(outcome(send), "ok");
            h.proof.syncServerClock(TimeFormat::secondsSince1970(h.clock.now()) + 3600);
            attempts = 2;
            break;
        }
        // The first refresh, 42's, is held and answered as the row says;
        // any later one renews the tokens.
        test::Gate gate;
        std::atomic<int> refreshesSent{0};
        h.server.handle("POST", "/api/auth/refresh", [&](const test::Recorded&) {
          const bool first = ++refreshesSent == 1;
          if (first) gate.pass();
          if (first && refresh) return *refresh;
          return Answer{.body = test::TestApiServer::sessionReply(h.api.startSession(), first ? ada : bob)};
        });

        auto pending = std::async(std::launch::async, [&] { return outcome(send); });
        ASSERT_TRUE(gate.waitForArrivals(1));
        h.logout();
        std::optional<std::string> bobToken;
        if (bobSignsIn) {
          h.api.acceptLogins(bob);
          h.client.login("bob@example.com", "pw");
          // 7's own refresh does not wait for the one of 42's ended session.
          std::string renewed;
          EXPECT_EQ(outcome([&] { renewed = h.client.refresh().accessToken; }), "ok");
          bobToken = renewed;
        }
        gate.open();

        EXPECT_EQ(pending.get(), "sessionChanged");
        EXPECT_EQ(h.requestsTo(route).size(), attempts);
        for (const auto& request : h.server.requests()) {
          if (request.path == route || request.path == "/api/proof/challenge") {
            EXPECT_EQ(request.header("Authorization"), "Bearer " + adaToken) << request.path;
          }
        }
        EXPECT_TRUE(h.forcedLogouts().empty());
        EXPECT_EQ(h.reportKinds(), std::vector<std::string>{});
        EXPECT_EQ(h.client.sessionToken(), bobToken);
        const std::optional<Session> stored = h.keychain.loadSession();
        EXPECT_EQ(stored ? std::optional(stored->accessToken) : std::nullopt, bobToken);
        EXPECT_EQ(h.user.userId(), bobSignsIn ? std::optional<std::int64_t>(7) : std::nullopt);
      }
    }
  }
}

TEST(APIClientProtectedIntegrationTest, ApiErrorReportNamesPathAndStatus) {
  APIClientHarness h;
  h.client.setSession(numberedSession(1));
  h.server.script("GET", "/api/projects/7/tasks", {.status = 404});
  EXPECT_EQ(outcome([&] { h.client.getProtected("projects/7/tasks", "archived=1"); }), "http 404");
  ASSERT_EQ(h.reports().size(), 1u);
  const ErrorTrackingEvent event = h.reports()[0];
  EXPECT_EQ(event.message, "API projects/7/tasks → HTTP 404");
  EXPECT_EQ(event.fingerprint, (std::vector<std::string>{"api_error", "api:404:projects/7/tasks"}));
  EXPECT_EQ(test::contextOf(event), (std::map<std::string, std::string>{{"endpoint", "projects/7/tasks"}, {"status", "404"}}));
}

TEST(APIClientProtectedIntegrationTest, RequestShapeAndProofPath) {
  struct Row {
    const char* method;
    const char* path;
    std::optional<std::string> query;
    std::optional<json> body;
    const char* serverQuery;
    const char* proofPath;
  };
  const Row rows[] = {
      {"GET", "projects/7/tasks", "archived=1", std::nullopt, "archived=1", "/api/projects/7/tasks?archived=1"},
      {"GET", "projects/7/tasks", "", std::nullopt, "", "/api/projects/7/tasks"},
      {"POST", "tasks/42/archive", std::nullopt, json{{"archived", 0}}, "", "/api/tasks/42/archive"},
      {"DELETE", "tasks/-3", std::nullopt, std::nullopt, "", "/api/tasks/-3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proofPath);
    APIClientHarness h;
    h.client.setSession(numberedSession(1));
    const std::string serverPath = std::string("/api/") + row.path;
    h.server.setDefaultAnswer({.body = "done"});
    EXPECT_EQ(h.client.protectedRequest(row.path, row.method, row.body, false, true, row.query), "done");

    const auto challenges = h.requestsTo("/api/proof/challenge");
    ASSERT_EQ(challenges.size(), 1u);
    EXPECT_EQ(json::parse(challenges[0].body),
              (json{{"method", row.method}, {"path", row.proofPath}, {"key_id", h.proof.credentials().keyId}}));
    EXPECT_EQ(challenges[0].header("Authorization"), "Bearer 1|AccessSecret1");
    EXPECT_FALSE(challenges[0].header("X-Device-Proof"));

    const auto sent = h.requestsTo(serverPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, row.method);
    EXPECT_EQ(sent[0].query, row.serverQuery);
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].header("X-App-Version"), AppConfig::appVersion());
    EXPECT_EQ(sent[0].header("Content-Type").has_value(), row.body.has_value());
    if (row.body) {
      EXPECT_EQ(json::parse(sent[0].body), *row.body);
    }
    const json proof = APIClientHarness::proofOf(sent[0]);
    EXPECT_TRUE(APIClientHarness::proofVerifies(proof));
    EXPECT_EQ(proof.at("path"), row.proofPath);
    EXPECT_EQ(proof.at("method"), row.method);
  }
}

// The method is folded once, where the request is built: the request line,
// the challenge and the proof all name it upper-cased, and the upper-case
// spelling finds the challenge the lower-case one fetched.
TEST(APIClientProtectedIntegrationTest, LowerCaseMethodIsSentChallengedAndSignedUpperCase) {
  APIClientHarness h;
  h.client.setSession(numberedSession(1));
  h.server.setDefaultAnswer({.body = "done"});
  EXPECT_EQ(h.client.protectedRequest("tasks/9", "delete", std::nullopt, false, true), "done");
  EXPECT_EQ(h.client.protectedRequest("tasks/9", "DELETE", std::nullopt, false, true), "done");

  const auto challenges = h.requestsTo("/api/proof/challenge");
  ASSERT_EQ(challenges.size(), 1u);
  EXPECT_EQ(json::parse(challenges[0].body).at("method"), "DELETE");
  const auto sent = h.requestsTo("/api/tasks/9");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(APIClientHarness::proofOf(request).at("method"), "DELETE");
  }
}

TEST(APIClientProtectedIntegrationTest, WithoutSessionNothingIsSent) {
  APIClientHarness h;
  EXPECT_EQ(outcome([&] { h.client.getProtected("util/settings"); }), "noSession");
  EXPECT_EQ(outcome([&] { h.client.refresh(); }), "noSession");
  EXPECT_TRUE(h.server.requests().empty());
}

// A challenge serves its method and proof path while more than 1.5 s of its
// life remain; a refresh empties the cache.
TEST(APIClientProtectedIntegrationTest, ChallengeLifetimes) {
  struct Row {
    const char* name;
    std::optional<double> expiresIn;
    Nanos later;
    std::size_t fetches;  // after the second request
  };
  const Row rows[] = {
      {"default 20 s, 18.4 s later", std::nullopt, 18400ms, 1},
      {"default 20 s, 18.5 s later", std::nullopt, 18500ms, 2},
      {"5 s, 3.49 s later", 5.0, 3490ms, 1},
      {"5 s, 3.5 s later", 5.0, 3500ms, 2},
      {"0 s lives 1 s: never reused", 0.0, 0ms, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    APIClientHarness h;
    h.client.setSession(numberedSession(1));
    h.server.setDefaultAnswer({.body = "{}"});
    json challenge = {{"challenge_id", "first"}, {"nonce", "n"}};
    if (row.expiresIn) challenge["expires_in"] = *row.expiresIn;
    h.server.script("POST", "/api/proof/challenge", {.body = challenge.dump()});
    h.client.getProtected("util/settings");
    h.clock.advance(row.later);
    h.client.getProtected("util/settings");
    EXPECT_EQ(h.requestsTo("/api/proof/challenge").size(), row.fetches);
    EXPECT_EQ(APIClientHarness::proofOf(h.requestsTo("/api/util/settings").back()).at("challenge_id"),
              row.fetches == 1 ? "first" : "c1");
  }

  APIClientHarness h;
  h.client.setSession(numberedSession(1));
  h.server.setDefaultAnswer({.body = "{}"});
  auto fetches = [&] { return h.requestsTo("/api/proof/challenge").size(); };
  h.client.getProtected("util/settings");
  h.client.getProtected("util/settings", "x=1");  // another proof path
  h.client.postProtected("util/settings", json::object(), true);  // another method
  EXPECT_EQ(fetches(), 3u);
  h.client.getProtected("util/settings");
  EXPECT_EQ(fetches(), 3u);
  h.client.refresh();
  h.client.getProtected("util/settings");
  EXPECT_EQ(fetches(), 4u);
}

TEST(APIClientProtectedIntegrationTest, UnusableChallengeStillMovesTheServerClock) {
  APIClientHarness h;
  h.client.setSession(numberedSession(1));
  h.server.setDefaultAnswer({.body = "{}"});
  const double serverTs = std::chrono::duration<double>((h.clock.now() + 100s).time_since_epoch()).count();
  h.server.script("POST", "/api/proof/challenge",
                  {.body = json{{"data", {{"challenge_id", "c"}, {"server_ts", serverTs}}}}.dump()});
  h.client.getProtected("util/settings");
  EXPECT_TRUE(APIClientHarness::proofOf(h.requestsTo("/api/util/settings").back()).is_null());

  h.server.script("POST", "/api/proof/challenge", {.status = 503});
  h.client.getProtected("util/settings");
  EXPECT_TRUE(APIClientHarness::proofOf(h.requestsTo("/api/util/settings").back()).is_null());

  // The next proof is stamped with the server's time, not the local one.
  h.client.getProtected("util/settings");
  const json proof = APIClientHarness::proofOf(h.requestsTo("/api/util/settings").back());
  EXPECT_EQ(proof.at("ts").get<double>(), std::floor(serverTs));
}

TEST(APIClientProtectedIntegrationTest, DateHeadersReachTheSkewMonitorWhateverTheStatus) {
  APIClientHarness h;
  const std::vector<HttpHeader> oldDate = {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}};
  h.server.script("POST", "/api/login", {.status = 500, .headers = oldDate});
  EXPECT_EQ(outcome([&] { h.client.login("ada", "pw"); }), "http 500");
  h.client.setSession(numberedSession(1));
  h.server.script("GET", "/api/util/settings", {.status = 503, .headers = oldDate});
  EXPECT_EQ(outcome([&] { h.client.getProtected("util/settings"); }), "http 503");
  EXPECT_GT(h.skew.offsetSeconds(), 30.0 * 365 * 86400);
}

// The report describes the session that died: where it came from, how old
// it is, and its token id only. At most one forced logout per session; a new
// session arms it again, a logout or a restore does not.
TEST(APIClientProtectedIntegrationTest, ForcedLogoutOncePerSession) {
  struct Row {
    const char* source;
    std::optional<std::string> tokenId;
    std::optional<std::string> age;
  };
  const Row rows[] = {
      {"keychain", "3", "90"},
      {"login", "1", "90"},
      {"refresh", "2", "90"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    APIClientHarness h;
    const std::string source = row.source;
    if (source == "keychain") {
      h.keychain.saveSession(numberedSession(3));
      h.client.loadPersistedSession();
    } else if (source == "login") {
      h.client.login("ada", "pw");
    } else {
      h.client.setSession(numberedSession(1));
      h.client.refresh();
    }
    h.clock.advance(90900ms);
    h.server.setDefaultAnswer(remarkAnswer(200, "banned"));
    EXPECT_NE(outcome([&] { h.client.getProtected("util/settings"); }), "ok");
    EXPECT_NE(outcome([&] { h.client.getProtected("util/settings"); }), "ok");

    ASSERT_EQ(h.reportKinds(), std::vector<std::string>{"forced_logout"});
    const auto context = test::contextOf(h.reports()[0]);
    EXPECT_EQ(context.at("session_source"), row.source);
    EXPECT_EQ(context.contains("token_id") ? std::optional(context.at("token_id")) : std::nullopt, row.tokenId);
    EXPECT_EQ(context.contains("session_age_s") ? std::optional(context.at("session_age_s")) : std::nullopt, row.age);
    EXPECT_EQ(h.forcedLogouts().size(), 1u);
    EXPECT_EQ(h.reports()[0].message, "Forced logout: " + h.forcedLogouts()[0]);

    h.client.setSession(std::nullopt);
    h.client.loadPersistedSession();
    if (h.client.sessionToken()) outcome([&] { h.client.getProtected("util/settings"); });
    EXPECT_EQ(h.forcedLogouts().size(), 1u);
    h.client.setSession(numberedSession(7));
    outcome([&] { h.client.getProtected("util/settings"); });
    EXPECT_EQ(h.forcedLogouts().size(), 2u);
  }
}

}  // namespace
}  // namespace halvora
