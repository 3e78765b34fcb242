#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "platform/secret/SecretStatus.h"
#include "support/APIClientHarness.h"

namespace halvora {
namespace {

using nlohmann::json;
using test::Answer;
using test::APIClientHarness;
using test::numberedSession;
using test::outcome;
using test::sessionReply;

std::optional<std::string> storedToken(KeychainStore& keychain) {
  auto stored = keychain.loadSession();
  return stored ? std::optional(stored->accessToken) : std::nullopt;
}

TEST(APIClientSessionIntegrationTest, LoginSendsDeviceCredentialsAndStoresTheSession) {
  APIClientHarness h;
  const Session session = h.client.login("ada@example.com", "Pa55-Secret-Word");

  const auto requests = h.requestsTo("/api/login");
  ASSERT_EQ(requests.size(), 1u);
  const DeviceCredentials device = h.proof.credentials();
  EXPECT_EQ(json::parse(requests[0].body), (json{{"is_tracker_app", true},
                                                 {"username", "ada@example.com"},
                                                 {"password", "Pa55-Secret-Word"},
                                                 {"device_id", device.deviceId},
                                                 {"device_key_id", device.keyId},
                                                 {"device_public_key", device.publicKeyB64Url}}));
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("X-App-Version"), AppConfig::appVersion());
  EXPECT_FALSE(requests[0].header("Authorization"));

  EXPECT_EQ(session.accessToken, "1|AccessSecret1");
  EXPECT_EQ(h.client.sessionToken(), "1|AccessSecret1");
  EXPECT_EQ(h.client.currentEmail(), "ada@example.com");
  EXPECT_EQ(h.client.currentName(), "Ada Example");
  EXPECT_EQ(h.client.sessionExpiresAtMs(), 1768500000000.0);
  EXPECT_EQ(storedToken(h.keychain), "1|AccessSecret1");
  EXPECT_EQ(h.user.userId(), 42);
  EXPECT_EQ(h.sessionChanges(), std::vector<std::string>{"1|AccessSecret1"});
}

TEST(APIClientSessionIntegrationTest, FailedLoginStoresNothing) {
  const std::pair<Answer, const char*> rows[] = {
      {{.status = 401, .body = R"({"message":"bad credentials"})"}, "http 401"},
      {{.status = 204}, "json"},
      {{.body = "[1]"}, "decode"},
      {{.body = R"({"data":{"refresh_token":"r"}})"}, "decode"},
      {{.drop = true}, "transport"},
  };
  for (const auto& [answer, expected] : rows) {
    SCOPED_TRACE(expected);
    APIClientHarness h;
    h.server.script("POST", "/api/login", answer);
    EXPECT_EQ(outcome([&] { h.client.login("ada", "pw"); }), expected);
    EXPECT_FALSE(h.client.sessionToken());
    EXPECT_FALSE(storedToken(h.keychain));
    EXPECT_TRUE(h.sessionChanges().empty());
  }
}

TEST(APIClientSessionIntegrationTest, RefreshRotatesTheTokens) {
  APIClientHarness h;
  h.client.setSession(numberedSession(1));
  EXPECT_EQ(h.client.refresh().accessToken, "2|AccessSecret2");

  const DeviceCredentials device = h.proof.credentials();
  const auto requests = h.requestsTo("/api/auth/refresh");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0].body), (json{{"refreshToken", "RefreshSecret1"},
                                                 {"device_id", device.deviceId},
                                                 {"device_key_id", device.keyId},
                                                 {"device_public_key", device.publicKeyB64Url}}));
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(h.client.sessionToken(), "2|AccessSecret2");
  EXPECT_EQ(storedToken(h.keychain), "2|AccessSecret2");
  EXPECT_EQ(h.sessionChanges(), (std::vector<std::string>{"1|AccessSecret1", "2|AccessSecret2"}));

  // A reply without a refresh token: the access token is sent next time.
  h.server.script("POST", "/api/auth/refresh", {.body = R"({"access_token":"3|AccessSecret3"})"});
  h.client.refresh();
  h.client.refresh();
  EXPECT_EQ(json::parse(h.requestsTo("/api/auth/refresh").at(2).body).at("refreshToken"), "3|AccessSecret3");
}

TEST(APIClientSessionIntegrationTest, RefreshFailuresKeepTheSession) {
  struct Row {
    Answer answer;
    const char* expected;
    const char* warning;  // the log line it causes, if any
  };
  const Row rows[] = {
      {{.status = 401, .body = R"({"data":{"reason_code":"token_revoked"}})"}, "http 401", nullptr},
      {{.status = 403}, "http 403", nullptr},
      {{.status = 500}, "http 500", nullptr},
      {{.body = R"({"remark":"session_missing"})"},
       "http 401",
       "refresh: server rejected the session (remark=session_missing, HTTP 200) — definitive"},
      {{.body = R"({"remark":"banned","access_token":"9|x"})"},
       "http 401",
       "refresh: server rejected the session (remark=banned, HTTP 200) — definitive"},
      {{.body = "<html>"}, "json", nullptr},
      {{.body = R"({"data":{}})"}, "decode", nullptr},
      {{.drop = true}, "transport", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected + std::string(" ") + row.answer.body);
    APIClientHarness h;
    h.client.setSession(numberedSession(1));
    const std::size_t logBefore = test::wholeLog().size();
    h.server.script("POST", "/api/auth/refresh", row.answer);
    EXPECT_EQ(outcome([&] { h.client.refresh(); }), row.expected);
    EXPECT_EQ(h.client.sessionToken(), "1|AccessSecret1");
    EXPECT_EQ(storedToken(h.keychain), "1|AccessSecret1");
    if (row.warning) {
      EXPECT_NE(test::wholeLog().find(row.warning, logBefore), std::string::npos);
    }
  }

  // A refusal inside a successful reply carries that reply; another remark
  // is no refusal.
  APIClientHarness h;
  h.client.setSession(numberedSession(1));
  h.server.script("POST", "/api/auth/refresh", {.body = R"({"remark":"unauthenticated"})"});
  try {
    h.client.refresh();
    ADD_FAILURE();
  } catch (const APIError& e) {
    EXPECT_EQ(e.body(), R"({"remark":"unauthenticated"})");
  }
  h.server.script("POST", "/api/auth/refresh", {.body = R"({"remark":"proof_retry","access_token":"4|a"})"});
  EXPECT_EQ(h.client.refresh().accessToken, "4|a");
}

TEST(APIClientSessionIntegrationTest, ProbeSessionAlive) {
  const std::pair<std::optional<Answer>, std::optional<bool>> rows[] = {
      {Answer{.body = sessionReply(2)}, true},
      {Answer{.status = 401}, false},
      {Answer{.status = 403}, false},
      {Answer{.body = R"({"remark":"session_revoked"})"}, false},
      {Answer{.status = 500}, std::nullopt},
      {Answer{.body = "[]"}, std::nullopt},
      {Answer{.drop = true}, std::nullopt},
      {std::nullopt, false},  // no session: no request either
  };
  for (const auto& [answer, alive] : rows) {
    APIClientHarness h;
    if (answer) {
      h.client.setSession(numberedSession(1));
      h.server.script("POST", "/api/auth/refresh", *answer);
    }
    EXPECT_EQ(h.client.probeSessionAlive(), alive) << (answer ? answer->body : "no session");
    EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), answer ? 1u : 0u);
  }
}

// Callers arriving while a refresh waits for the server share its outcome,
// success or refusal, and the next refresh after it sends a new request.
TEST(APIClientSessionIntegrationTest, ConcurrentRefreshesShareOneRequest) {
  constexpr int kCallers = 4;
  const std::pair<Answer, const char*> rows[] = {
      {{.body = sessionReply(2)}, "ok 2|AccessSecret2"},
      {{.status = 401}, "http 401"},
  };
  for (const auto& [answer, expected] : rows) {
    SCOPED_TRACE(expected);
    APIClientHarness h;
    h.client.setSession(numberedSession(1));
    test::Gate gate;
    h.server.handle("POST", "/api/auth/refresh", [&, answer = answer](const test::Recorded&) {
      gate.pass();
      return answer;
    });

    std::mutex mutex;
    std::vector<pid_t> callers;
    std::latch started(kCallers);
    std::vector<std::string> outcomes(kCallers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i) {
      threads.emplace_back([&, i] {
        {
          std::lock_guard lock(mutex);
          callers.push_back(gettid());
        }
        started.count_down();
        std::string token;
        outcomes[i] = outcome([&] { token = h.client.refresh().accessToken; });
        if (!token.empty()) outcomes[i] += " " + token;
      });
    }
    started.wait();
    // One caller's request holds at the server while every caller is blocked
    // inside refresh(): the others can only be waiting for that request.
    ASSERT_TRUE(gate.waitForArrivals(1));
    ASSERT_TRUE(test::waitUntilAllBlocked(callers));
    gate.open();
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), 1u);
    for (const std::string& result : outcomes) EXPECT_EQ(result, expected);
    outcome([&] { h.client.refresh(); });
    EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), 2u);
  }
}

// A session stored or cleared while a login, refresh or probe waits for its
// answer is newer than that answer, which is dropped whatever it says: a
// logged-out user stays logged out, and a newer session stays, is never
// handed out as the refresh's own, and is not judged by the answer (a probe
// stays undecided). The newer session's own refresh meanwhile does not wait
// for the held one.
TEST(APIClientSessionIntegrationTest, AnswerArrivingAfterTheSessionChangedIsDropped) {
  enum class Op { login, refresh, probe };
  struct Row {
    const char* name;
    Op op;
    Answer answer;
    bool logout;  // else another session is stored meanwhile
    const char* result;
  };
  const Answer renewed{.body = sessionReply(2)};
  const Row rows[] = {
      {"refresh, logout meanwhile", Op::refresh, renewed, true, "sessionChanged"},
      {"refresh, new session meanwhile", Op::refresh, renewed, false, "sessionChanged"},
      {"refused refresh, new session meanwhile", Op::refresh, {.status = 401}, false, "sessionChanged"},
      {"failed refresh, new session meanwhile", Op::refresh, {.status = 503}, false, "sessionChanged"},
      {"probe, logout meanwhile", Op::probe, renewed, true, "undecided"},
      {"refused probe, new session meanwhile", Op::probe, {.status = 401}, false, "undecided"},
      {"login, logout meanwhile", Op::login, renewed, true, "noSession"},
      {"login, other login meanwhile", Op::login, renewed, false, "noSession"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    APIClientHarness h;
    if (row.op != Op::login) h.client.setSession(numberedSession(1));
    test::Gate gate;
    std::atomic<int> arrivals{0};
    // The first request is held and answered as the row says; any later one
    // renews to session 6.
    h.server.handle("POST", row.op == Op::login ? "/api/login" : "/api/auth/refresh", [&](const test::Recorded&) {
      if (++arrivals > 1) return Answer{.body = sessionReply(6)};
      gate.pass();
      return row.answer;
    });
    auto pending = std::async(std::launch::async, [&]() -> std::string {
      if (row.op == Op::probe) {
        const std::optional<bool> alive = h.client.probeSessionAlive();
        return alive ? (*alive ? "true" : "false") : "undecided";
      }
      std::string token;
      std::string result = outcome([&] { token = (row.op == Op::login ? h.client.login("ada", "pw") : h.client.refresh()).accessToken; });
      return result == "ok" ? result + " " + token : result;
    });
    ASSERT_TRUE(gate.waitForArrivals(1));
    std::optional<std::string> kept;
    if (row.logout) {
      h.logout();
    } else {
      h.client.setSession(numberedSession(5));
      kept = "5|AccessSecret5";
      if (row.op != Op::login) {
        std::string token;
        EXPECT_EQ(outcome([&] { token = h.client.refresh().accessToken; }), "ok");
        EXPECT_EQ(token, "6|AccessSecret6");
        kept = token;
      }
    }
    gate.open();

    EXPECT_EQ(pending.get(), row.result);
    EXPECT_EQ(h.client.sessionToken(), kept);
    EXPECT_EQ(storedToken(h.keychain), kept);
    EXPECT_EQ(h.user.userId(), row.logout ? std::nullopt : std::optional<std::int64_t>(42));
    EXPECT_EQ(h.sessionChanges().back(), kept.value_or("none"));
    for (const auto& change : h.sessionChanges()) EXPECT_NE(change, "2|AccessSecret2");
    for (const auto& call : h.secrets.calls()) EXPECT_EQ(call.data.find("AccessSecret2"), std::string::npos);
  }
}

TEST(APIClientSessionIntegrationTest, LoadPersistedSessionLogsOnlyTheTokenId) {
  struct Row {
    std::optional<Session> stored;
    const char* line;
  };
  const Row rows[] = {
      {Session{.accessToken = "17|SecretSeventeen", .refreshToken = "r", .userId = 42},
       "Session loaded from the secret store — token id 17, user 42"},
      {Session{.accessToken = "18|SecretEighteen", .refreshToken = "r"},
       "Session loaded from the secret store — token id 18, user ?"},
      {Session{.accessToken = "|SecretNoId", .refreshToken = "r", .userId = 42}, "No persisted session — login screen"},
      {Session{.accessToken = "SecretNoBar", .refreshToken = "r"}, "No persisted session — login screen"},
      {std::nullopt, "No persisted session — login screen"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored ? row.stored->accessToken : "nothing stored");
    APIClientHarness h;
    if (row.stored) h.keychain.saveSession(*row.stored);
    const std::size_t logBefore = test::wholeLog().size();
    h.client.loadPersistedSession();

    const std::string log = test::wholeLog().substr(logBefore);
    EXPECT_NE(log.find(row.line), std::string::npos) << log;
    EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
    EXPECT_EQ(h.client.sessionToken(), row.stored ? std::optional(row.stored->accessToken) : std::nullopt);
    EXPECT_EQ(h.user.userId(), row.stored ? row.stored->userId : std::nullopt);
    EXPECT_TRUE(h.sessionChanges().empty());
  }
}

// A read the store cannot answer now (another process holds the file's
// lock, a busy keyring, a sealed session whose key cannot be had) is not
// "none": the start learns that it must ask again, and the session stays as
// it was, also one signed in meanwhile; the next read that the store
// answers restores what it holds.
TEST(APIClientSessionIntegrationTest, LoadPersistedSessionTellsAStoreThatCannotAnswerNowFromNone) {
  for (const int status : {SecretStatus::notAvailable, SecretStatus::interactionNotAllowed, SecretStatus::failed}) {
    SCOPED_TRACE(status);
    for (const bool signedInMeanwhile : {false, true}) {
      APIClientHarness h;
      h.keychain.saveSession(numberedSession(3));
      if (signedInMeanwhile) h.client.setSession(numberedSession(5));
      const std::optional<std::string> before = h.client.sessionToken();
      const std::size_t logBefore = test::wholeLog().size();
      h.secrets.failNext(test::FakeSecretBackend::Operation::copyMatching, status);

      EXPECT_FALSE(h.client.loadPersistedSession());

      const std::string log = test::wholeLog().substr(logBefore);
      EXPECT_NE(log.find("The secret store cannot tell now whether it holds a session — asking again later"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("No persisted session"), std::string::npos) << log;
      EXPECT_EQ(h.client.sessionToken(), before);
      EXPECT_EQ(h.user.userId(), signedInMeanwhile ? std::optional<std::int64_t>(42) : std::nullopt);

      if (!signedInMeanwhile) {
        EXPECT_TRUE(h.client.loadPersistedSession());
        EXPECT_EQ(h.client.sessionToken(), "3|AccessSecret3");
        EXPECT_EQ(h.user.userId(), 42);
      }
    }
  }
}

}  // namespace
}  // namespace halvora
