#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/time/Clock.h"
#include "support/TestHttpServer.h"

namespace halvora::test {

// The organisation's REST service on loopback, as far as the agent's
// authentication needs it: access tokens, device keys, proof challenges and
// X-Device-Proof checks, login and token refresh. Everything else is
// scripted on http() or answered by handleProtected().
//
//   FakeClock clock;
//   TestApiServer api(clock);
//   api.acceptLogins();                                  // POST /api/login
//   api.handleProtected("POST", "tasks/save", [](const auto&) {
//     return TestHttpServer::Answer{.body = R"({"id":9})"};
//   });
//   ... client with base URL api.baseUrl() logs in, then posts tasks/save ...
//   EXPECT_TRUE(api.proofFailures().empty());
//
// The challenge endpoint ("POST <base>/proof/challenge") always runs. The
// server's clock is the one given: challenge expiry, proof time stamps and
// "server_ts" read it. All members are thread-safe; handlers run on server
// threads without the server's lock held.
class TestApiServer {
 public:
  using Request = TestHttpServer::RecordedRequest;
  using Answer = TestHttpServer::Answer;
  using Handler = TestHttpServer::Handler;

  // Why a proof was refused, in the order the checks run.
  enum class ProofFailure {
    missing,           // no X-Device-Proof header
    malformed,         // not base64url JSON with the expected members, or not "dpop_v1"
    unknownChallenge,  // challenge_id never issued
    expiredChallenge,  // issued, but its lifetime is over (or expireChallenges())
    nonceMismatch,     // nonce is not the one issued with the challenge
    methodMismatch,    // proof's method differs from the request's
    pathMismatch,      // proof's path differs from the request's path [+ "?" + query]
    challengeMismatch, // challenge was issued for another method, path or key
    staleTimestamp,    // ts further from the server's clock than the window
    unknownKey,        // key_id of no registered device key
    badSignature,      // sig does not verify over the signed text
    replayed,          // jti already accepted once
  };
  friend std::ostream& operator<<(std::ostream& out, ProofFailure failure);

  struct Options {
    std::string basePath = "/api";
    TestHttpServer::Mode mode = TestHttpServer::Mode::Http;
    // As TestHttpServer::Options: a fixed port, the authority of Https mode.
    int port = 0;
    const TestCertificateAuthority* authority = nullptr;
    bool keepRequests = true;
    std::chrono::seconds challengeLifetime{20};
    // Largest accepted distance between a proof's ts and the server clock.
    std::chrono::seconds proofTimestampWindow{60};
  };

  struct Challenge {
    std::string id{};
    std::string nonce{};
    std::string method{};
    std::string path{};
    std::string keyId{};
    WallTime expiresAt{};
  };

  struct ProofRejection {
    std::string method{};
    std::string path{};  // the request's proof path
    ProofFailure failure{};
  };

  struct IssuedSession {
    std::string accessToken{};  // "<n>|access-<n>": token id, "|", secret
    std::string refreshToken{};
    std::int64_t expiresAtMs = 0;  // milliseconds since 1970, one hour after issue
  };

  // The one sign-in acceptLogins() can be limited to.
  struct Credentials {
    std::string username{};
    std::string password{};
  };

  // The "user" of session replies unless acceptLogins() names another.
  static inline const nlohmann::json kDefaultUser = {{"id", 7}, {"email", "ada@example.com"}, {"fullname", "Ada Example"}};

  explicit TestApiServer(Clock& clock = Clock::system());
  TestApiServer(Clock& clock, Options options);
  TestApiServer(const TestApiServer&) = delete;
  TestApiServer& operator=(const TestApiServer&) = delete;

  // The underlying server: script() overrides any endpoint for one request;
  // requests() lists everything received.
  TestHttpServer& http();
  // The base URL to hand the client: "http://127.0.0.1:PORT" + basePath.
  std::string baseUrl() const;
  // basePath + "/" + relative: the path the server sees for a client path.
  std::string path(std::string_view relative) const;

  // Bearer tokens accepted by handleProtected() and the challenge endpoint.
  void addAccessToken(const std::string& token);
  void revokeAccessToken(const std::string& token);
  // A refresh token accepted from now on, as if issued earlier.
  void addRefreshToken(const std::string& token);
  // A refresh token that is no longer accepted, as if spent elsewhere.
  void revokeRefreshToken(const std::string& token);
  bool hasValidBearer(const Request& request) const;

  // Registers a device public key (44-byte Ed25519 SubjectPublicKeyInfo in
  // unpadded base64url, as DeviceCredentials::publicKeyB64Url) and returns
  // its key id, the hex SHA-256 of the key info. Throws
  // std::invalid_argument for anything else.
  std::string registerDeviceKey(std::string_view publicKeyB64Url);

  // Lifetime of challenges issued from now on (also their "expires_in").
  void setChallengeLifetime(std::chrono::seconds lifetime);
  // Answers every challenge request with `answer` until issueChallenges().
  void refuseChallenges(Answer answer = {.status = 503});
  void issueChallenges();
  // Ends the lifetime of every challenge issued so far.
  void expireChallenges();
  std::vector<Challenge> challenges() const;

  // Checks the request's X-Device-Proof header; nothing when it passes.
  // A passing proof's jti is spent. Every failure is recorded.
  std::optional<ProofFailure> verifyProof(const Request& request);
  std::vector<ProofRejection> proofFailures() const;

  // Answers method + basePath/relativePath as the service does: 401
  // {"remark":"unauthenticated"} without a valid bearer token, else 428
  // {"remark":"proof_retry"} when verifyProof() fails, else `handler`.
  void handleProtected(const std::string& method, std::string_view relativePath, Handler handler);

  // A fresh token pair, accepted from now on.
  IssuedSession startSession();
  // Answers "POST <base>/login" with a session reply for any credentials,
  // or only for `only` (others get 401 {"message":"Invalid credentials."}),
  // carrying `user` (in refresh replies too).
  // The body's "device_public_key" is registered; a body without a usable
  // key, or whose "device_key_id" does not match it, is answered 422.
  void acceptLogins(nlohmann::json user = kDefaultUser, std::optional<Credentials> only = std::nullopt);
  // Answers "POST <base>/auth/refresh": a known "refreshToken" is spent and
  // replaced by a fresh pair (the old access token stays valid); the body's
  // device key is registered as at login. An unknown one is answered 401
  // {"data":{"reason_code":"token_revoked"}}.
  void acceptRefreshes();
  // {"data":{"access_token", "refresh_token", "expires_at", "user"}}.
  static std::string sessionReply(const IssuedSession& session, const nlohmann::json& user);

 private:
  Answer answerChallenge(const Request& request);
  std::optional<ProofFailure> checkProof(const Request& request);
  // Registers the body's device key; an error answer when it is unusable.
  std::optional<Answer> learnDeviceKey(const nlohmann::json& body);

  Clock& clock_;
  const Options options_;

  mutable std::mutex mutex_;
  std::set<std::string> accessTokens_;
  std::set<std::string> refreshTokens_;           // not yet spent
  std::map<std::string, std::string> deviceKeys_;  // key id -> raw public key
  std::chrono::seconds challengeLifetime_;
  std::optional<Answer> challengeRefusal_;
  std::map<std::string, Challenge> challenges_;  // by id
  std::set<std::string> spentJtis_;
  std::vector<ProofRejection> proofFailures_;
  nlohmann::json user_ = kDefaultUser;  // the "user" of every session reply
  std::uint64_t serial_ = 0;

  // Last, so it stops serving before the state its handlers use goes away.
  TestHttpServer http_;
};

}  // namespace halvora::test
