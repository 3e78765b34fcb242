#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/APIClientHarness.h"

// The client against the verifying loopback server: real token pairs from
// login and refresh, and protected routes that refuse what the service
// refuses (an unknown bearer token, a missing or unverifiable proof).
namespace halvora {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::APIClientHarness;
using test::outcome;
using test::TestApiServer;
using Failure = TestApiServer::ProofFailure;

const std::string kEnded = "Your session has ended. Please sign in again.";
const std::string kBanned = "Your account has been banned.";

APIClientHarness::Options verifying() { return {.server = APIClientHarness::Server::verifying}; }

void serveSettings(APIClientHarness& h) {
  h.api.handleProtected("GET", "util/settings", [](const TestApiServer::Request&) { return Answer{.body = "{}"}; });
}

std::string storedRefreshToken(APIClientHarness& h) { return h.keychain.loadSession().value().refreshToken; }

std::vector<Failure> proofFailures(const APIClientHarness& h) {
  std::vector<Failure> failures;
  for (const auto& rejection : h.api.proofFailures()) failures.push_back(rejection.failure);
  return failures;
}

// What the server refuses, and how the client answers: a heal that gets it
// through, or the refusal passed on with its logout or report.
TEST(APIClientLoopbackServerIntegrationTest, ServerRefusalsAndTheClientsAnswer) {
  struct Row {
    const char* name;
    std::function<void(APIClientHarness&)> setUp;
    // Expected:
    std::string result;
    std::vector<Failure> proofFailures{};
    std::size_t refreshes = 0;
    std::vector<std::string> reports{};
    std::vector<std::string> forcedLogouts{};
    std::map<std::string, std::string> context{};
  };
  const Row rows[] = {
      {.name = "challenge the client still holds expired at the server",
       .setUp =
           [](APIClientHarness& h) {
             h.client.getSettings();
             h.api.expireChallenges();
           },
       .result = "ok",
       .proofFailures = {Failure::expiredChallenge},
       .refreshes = 1},
      {.name = "access token revoked",
       .setUp = [](APIClientHarness& h) { h.api.revokeAccessToken(h.client.sessionToken().value()); },
       .result = "ok",
       .refreshes = 1},
      {.name = "access and refresh token revoked",
       .setUp =
           [](APIClientHarness& h) {
             h.api.revokeAccessToken(h.client.sessionToken().value());
             h.api.revokeRefreshToken(storedRefreshToken(h));
           },
       .result = "http 401",
       .refreshes = 1,
       .reports = {"forced_logout"},
       .forcedLogouts = {kEnded},
       .context = {{"status", "401"},
                   {"remark", "unauthenticated"},
                   {"refresh_status", "401"},
                   {"refresh_why", "unknown"},
                   {"healed", "false"},
                   {"session_source", "login"}}},
      {.name = "no challenge to be had: proofless requests",
       .setUp = [](APIClientHarness& h) { h.api.refuseChallenges(); },
       .result = "http 428",
       .proofFailures = {Failure::missing, Failure::missing},
       .refreshes = 1,
       .reports = {"api_error"}},
      // Proofs are stamped with the server's time from each challenge answer,
      // so a wrong belief about the server clock is corrected before signing.
      {.name = "device believes the server clock ten minutes behind",
       .setUp =
           [](APIClientHarness& h) {
             h.proof.syncServerClock(std::chrono::duration<double>((h.clock.now() - 600s).time_since_epoch()).count());
           },
       .result = "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    APIClientHarness h(verifying());
    serveSettings(h);
    h.client.login("ada@example.com", "pw");
    row.setUp(h);

    EXPECT_EQ(outcome([&] { h.client.getSettings(); }), row.result);
    EXPECT_EQ(proofFailures(h), row.proofFailures);
    EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), row.refreshes);
    EXPECT_EQ(h.reportKinds(), row.reports);
    EXPECT_EQ(h.forcedLogouts(), row.forcedLogouts);
    if (!row.context.empty() && !h.reports().empty()) {
      const auto context = test::contextOf(h.reports()[0]);
      for (const auto& [key, value] : row.context) {
        EXPECT_TRUE(context.contains(key) && context.at(key) == value) << key << " expected " << value;
      }
    }
  }
}

// A session's whole life - login, a refresh refused inside a 200, refresh,
// restore, a heal, a ban, a new login and a forced logout - passes the
// server's checks, and the log and the reports name tokens by their id only:
// no whole token, secret part or password appears.
TEST(APIClientLoopbackServerIntegrationTest, OnlyTokenIdsReachTheLogAndReports) {
  APIClientHarness h(verifying());
  serveSettings(h);
  const std::string password = "Pa55-Secret-Word";
  std::vector<std::string> tokens;
  auto remember = [&](const Session& s) {
    tokens.push_back(s.accessToken);
    tokens.push_back(s.refreshToken);
  };
  const std::size_t logBefore = test::wholeLog().size();

  remember(h.client.login("ada@example.com", password));
  h.client.loadPersistedSession();
  EXPECT_EQ(h.client.getSettings(), "{}");
  h.server.script("POST", "/api/auth/refresh", {.body = R"({"remark":"session_revoked"})"});
  EXPECT_EQ(outcome([&] { h.client.refresh(); }), "http 401");
  remember(h.client.refresh());
  h.client.loadPersistedSession();
  h.api.revokeAccessToken(h.client.sessionToken().value());
  EXPECT_EQ(h.client.getSettings(), "{}");
  remember(h.keychain.loadSession().value());
  const std::string bannedId = *APIClient::tokenId(h.client.sessionToken().value());
  h.server.script("GET", "/api/util/settings", {.body = R"({"remark":"banned"})"});
  EXPECT_EQ(outcome([&] { h.client.getSettings(); }), "http 200");
  // A new session may be signed out again.
  remember(h.client.login("ada@example.com", password));
  const std::string lastId = *APIClient::tokenId(h.client.sessionToken().value());
  h.api.revokeAccessToken(h.client.sessionToken().value());
  h.api.revokeRefreshToken(storedRefreshToken(h));
  EXPECT_EQ(outcome([&] { h.client.getSettings(); }), "http 401");

  EXPECT_TRUE(h.api.proofFailures().empty());
  EXPECT_EQ(h.forcedLogouts(), (std::vector<std::string>{kBanned, kEnded}));
  ASSERT_EQ(h.reportKinds(), (std::vector<std::string>{"forced_logout", "forced_logout"}));
  EXPECT_EQ(test::contextOf(h.reports()[0]).at("token_id"), bannedId);
  EXPECT_EQ(test::contextOf(h.reports()[1]).at("token_id"), lastId);
  const std::string log = test::wholeLog().substr(logBefore);
  ASSERT_EQ(tokens.size(), 8u);
  for (const std::string& loaded : {tokens[0], tokens[2]}) {
    EXPECT_NE(log.find("Session loaded from the secret store — token id " + *APIClient::tokenId(loaded) + ", user 7"),
              std::string::npos)
        << log;
  }

  std::vector<std::string> secrets = tokens;
  secrets.push_back(password);
  EXPECT_EQ(h.leakedSecrets(secrets, logBefore), std::vector<std::string>{});
}

}  // namespace
}  // namespace halvora
