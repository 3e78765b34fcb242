#include "core/secure/DeviceProof.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/secure/KeychainStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/http/CurlHttpClient.h"
#include "support/FakeClock.h"
#include "support/FakeSecretBackend.h"
#include "support/TempDir.h"
#include "support/TestApiServer.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::TestApiServer;
using Failure = TestApiServer::ProofFailure;

// One installation: its own secret store, support folder and device key.
struct Device {
  explicit Device(test::FakeClock& clock)
      : executor(clock),
        store(secrets, executor, dir.path(), [this] { return proof.fallbackEncryptionKey(); }),
        proof(store, dir.path(), clock) {}

  test::FakeSecretBackend secrets;
  test::TempDir dir;
  test::TestExecutor executor;
  KeychainStore store;
  DeviceProof proof;
};

struct Challenge {
  std::string id;
  std::string nonce;
};

class DeviceProofVerificationIntegrationTest : public testing::Test {
 protected:
  DeviceProofVerificationIntegrationTest() {
    api.registerDeviceKey(device.proof.credentials().publicKeyB64Url);
    api.handleProtected("POST", "tasks/save", ok);
    api.handleProtected("GET", "projects/7/tasks", ok);
  }

  static TestApiServer::Answer ok(const TestApiServer::Request&) { return {.body = R"({"ok":true})"}; }

  // What the API client does before a protected request.
  Challenge challenge(const std::string& method, const std::string& proofPath, Device& from) {
    const json body = {{"method", method}, {"path", proofPath}, {"key_id", from.proof.credentials().keyId}};
    HttpResponse response = client.send({.method = "POST",
                                         .url = api.baseUrl() + "/proof/challenge",
                                         .headers = {{"Authorization", "Bearer " + token},
                                                     {"Content-Type", "application/json"}},
                                         .body = body.dump()});
    EXPECT_EQ(response.status, 200) << response.body;
    const json data = json::parse(response.body).at("data");
    return {data.at("challenge_id").get<std::string>(), data.at("nonce").get<std::string>()};
  }
  Challenge challenge(const std::string& method, const std::string& proofPath) {
    return challenge(method, proofPath, device);
  }

  // `target` is the path as sent, with its query.
  HttpResponse send(const std::string& method, const std::string& target, const std::optional<std::string>& proof) {
    HttpRequest request{.method = method, .url = api.http().url(target), .headers = {{"Authorization", "Bearer " + token}}};
    if (proof) request.headers.push_back({"X-Device-Proof", *proof});
    return client.send(request);
  }

  std::vector<Failure> failures() const {
    std::vector<Failure> all;
    for (const auto& rejection : api.proofFailures()) all.push_back(rejection.failure);
    return all;
  }

  test::FakeClock clock;
  Device device{clock};
  TestApiServer api{clock};
  std::string token = api.startSession().accessToken;
  CurlHttpClient client;
};

TEST_F(DeviceProofVerificationIntegrationTest, ProofsOfTheDeviceKeyPass) {
  Challenge post = challenge("POST", "/api/tasks/save");
  Challenge get = challenge("GET", "/api/projects/7/tasks?archived=1");

  EXPECT_EQ(send("POST", "/api/tasks/save", device.proof.buildProofHeader(post.id, post.nonce, "POST", "/api/tasks/save"))
                .status,
            200);
  // A challenge serves its method and path for its whole lifetime: each
  // request brings a new jti. A lower-case method is signed upper-case.
  clock.advance(19s);
  EXPECT_EQ(send("POST", "/api/tasks/save", device.proof.buildProofHeader(post.id, post.nonce, "post", "/api/tasks/save"))
                .status,
            200);
  EXPECT_EQ(send("GET", "/api/projects/7/tasks?archived=1",
                 device.proof.buildProofHeader(get.id, get.nonce, "GET", "/api/projects/7/tasks?archived=1"))
                .status,
            200);
  EXPECT_TRUE(api.proofFailures().empty());
}

// Each case fetches a challenge, builds a proof, optionally edits the decoded
// header, and sends a request that the proof must not cover.
TEST_F(DeviceProofVerificationIntegrationTest, TamperedProofsAreRefusedWithTheirReason) {
  struct Case {
    const char* label;
    std::string challengeMethod = "POST";
    std::string challengePath = "/api/tasks/save";
    std::string proofMethod = "POST";
    std::string proofPath = "/api/tasks/save";
    std::string requestMethod = "POST";
    std::string target = "/api/tasks/save";
    std::function<void(json&)> edit = nullptr;
    Failure expected{};
  };
  const Case cases[] = {
      {.label = "signed for another path", .challengePath = "/api/tasks/sav", .proofPath = "/api/tasks/sav",
       .expected = Failure::pathMismatch},
      {.label = "query added to the request", .challengeMethod = "GET", .challengePath = "/api/projects/7/tasks",
       .proofMethod = "GET", .proofPath = "/api/projects/7/tasks", .requestMethod = "GET",
       .target = "/api/projects/7/tasks?archived=1", .expected = Failure::pathMismatch},
      {.label = "query changed", .challengeMethod = "GET", .challengePath = "/api/projects/7/tasks?archived=0",
       .proofMethod = "GET", .proofPath = "/api/projects/7/tasks?archived=0", .requestMethod = "GET",
       .target = "/api/projects/7/tasks?archived=1", .expected = Failure::pathMismatch},
      {.label = "signed for another method", .challengeMethod = "GET", .proofMethod = "GET",
       .expected = Failure::methodMismatch},
      {.label = "challenge fetched for another path", .challengePath = "/api/projects/7/tasks",
       .expected = Failure::challengeMismatch},
      {.label = "path in the header rewritten", .challengePath = "/api/tasks/save", .proofPath = "/api/tasks/sav",
       .edit = [](json& proof) { proof["path"] = "/api/tasks/save"; }, .expected = Failure::badSignature},
      {.label = "method in the header rewritten", .proofMethod = "GET",
       .edit = [](json& proof) { proof["method"] = "POST"; }, .expected = Failure::badSignature},
      {.label = "signature altered",
       .edit =
           [](json& proof) {
             std::string sig = proof["sig"];
             sig[10] = sig[10] == 'A' ? 'B' : 'A';
             proof["sig"] = sig;
           },
       .expected = Failure::badSignature},
      {.label = "nonce replaced", .edit = [](json& proof) { proof["nonce"] = "other-nonce"; },
       .expected = Failure::nonceMismatch},
      {.label = "challenge never issued", .edit = [](json& proof) { proof["challenge_id"] = "ch-never"; },
       .expected = Failure::unknownChallenge},
      {.label = "version changed", .edit = [](json& proof) { proof["v"] = "dpop_v2"; },
       .expected = Failure::malformed},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = failures().size();
    Challenge issued = challenge(c.challengeMethod, c.challengePath);
    std::string header = device.proof.buildProofHeader(issued.id, issued.nonce, c.proofMethod, c.proofPath).value();
    if (c.edit) {
      json proof = json::parse(Crypto::base64UrlDecode(header));
      c.edit(proof);
      header = Crypto::base64UrlEncode(proof.dump());
    }

    HttpResponse response = send(c.requestMethod, c.target, header);

    EXPECT_EQ(response.status, 428);
    EXPECT_EQ(json::parse(response.body), json({{"remark", "proof_retry"}}));
    ASSERT_EQ(failures().size(), before + 1);
    EXPECT_EQ(failures().back(), c.expected);
  }
}

TEST_F(DeviceProofVerificationIntegrationTest, ChallengeLifetimeAndReplay) {
  Challenge first = challenge("POST", "/api/tasks/save");
  clock.advance(20s);  // the default lifetime
  EXPECT_EQ(send("POST", "/api/tasks/save", device.proof.buildProofHeader(first.id, first.nonce, "POST", "/api/tasks/save"))
                .status,
            428);

  api.setChallengeLifetime(5s);
  Challenge second = challenge("POST", "/api/tasks/save");
  api.expireChallenges();
  EXPECT_EQ(send("POST", "/api/tasks/save",
                 device.proof.buildProofHeader(second.id, second.nonce, "POST", "/api/tasks/save"))
                .status,
            428);

  Challenge third = challenge("POST", "/api/tasks/save");
  const std::string header = device.proof.buildProofHeader(third.id, third.nonce, "POST", "/api/tasks/save").value();
  EXPECT_EQ(send("POST", "/api/tasks/save", header).status, 200);
  EXPECT_EQ(send("POST", "/api/tasks/save", header).status, 428);

  EXPECT_EQ(failures(), (std::vector{Failure::expiredChallenge, Failure::expiredChallenge, Failure::replayed}));
}

TEST_F(DeviceProofVerificationIntegrationTest, ForeignKeySkewedClockAndMissingProof) {
  // Another installation whose key the server never learnt.
  Device stranger(clock);
  Challenge foreign = challenge("POST", "/api/tasks/save", stranger);
  EXPECT_EQ(
      send("POST", "/api/tasks/save", stranger.proof.buildProofHeader(foreign.id, foreign.nonce, "POST", "/api/tasks/save"))
          .status,
      428);

  // The proof's time stamp follows the server offset the device believes in.
  const double now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
  device.proof.syncServerClock(now + 600);
  Challenge skewed = challenge("POST", "/api/tasks/save");
  EXPECT_EQ(
      send("POST", "/api/tasks/save", device.proof.buildProofHeader(skewed.id, skewed.nonce, "POST", "/api/tasks/save"))
          .status,
      428);

  EXPECT_EQ(send("POST", "/api/tasks/save", std::nullopt).status, 428);
  EXPECT_EQ(send("POST", "/api/tasks/save", "not base64url!").status, 428);

  EXPECT_EQ(failures(),
            (std::vector{Failure::unknownKey, Failure::staleTimestamp, Failure::missing, Failure::malformed}));
}

TEST_F(DeviceProofVerificationIntegrationTest, BearerIsCheckedBeforeTheProof) {
  Challenge issued = challenge("POST", "/api/tasks/save");
  const std::string header = device.proof.buildProofHeader(issued.id, issued.nonce, "POST", "/api/tasks/save").value();
  api.revokeAccessToken(token);

  HttpResponse response = send("POST", "/api/tasks/save", header);

  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(json::parse(response.body), json({{"remark", "unauthenticated"}}));
  EXPECT_TRUE(api.proofFailures().empty());
}

// The key a device announces at login is the one its proofs are checked
// against; the server does not have to be told separately.
TEST(DeviceProofLoginIntegrationTest, KeyAnnouncedAtLoginVerifies) {
  test::FakeClock clock;
  Device device(clock);
  TestApiServer api(clock);
  api.acceptLogins();
  api.handleProtected("POST", "tasks/save", [](const TestApiServer::Request&) { return TestApiServer::Answer{}; });
  CurlHttpClient client;
  const DeviceCredentials creds = device.proof.credentials();
  auto post = [&](const std::string& path, const json& body, const std::vector<HttpHeader>& extra = {}) {
    HttpRequest request{.method = "POST", .url = api.baseUrl() + "/" + path, .body = body.dump()};
    request.headers = extra;
    request.headers.push_back({"Content-Type", "application/json"});
    return client.send(request);
  };
  const json login = {{"is_tracker_app", true},          {"username", "ada"},
                      {"password", "pw"},                {"device_id", creds.deviceId},
                      {"device_key_id", creds.keyId},    {"device_public_key", creds.publicKeyB64Url}};

  json wrongKey = login;
  wrongKey["device_key_id"] = std::string(64, '0');
  EXPECT_EQ(post("login", wrongKey).status, 422);

  HttpResponse loggedIn = post("login", login);
  ASSERT_EQ(loggedIn.status, 200);
  const auto token = json::parse(loggedIn.body).at("data").at("access_token").get<std::string>();
  const std::vector<HttpHeader> bearer{{"Authorization", "Bearer " + token}};
  const json reply =
      json::parse(post("proof/challenge", {{"method", "POST"}, {"path", "/api/tasks/save"}, {"key_id", creds.keyId}},
                       bearer)
                      .body)
          .at("data");
  const std::string proof = device.proof
                                .buildProofHeader(reply.at("challenge_id").get<std::string>(), reply.at("nonce").get<std::string>(),
                                                  "POST", "/api/tasks/save")
                                .value();
  std::vector<HttpHeader> headers = bearer;
  headers.push_back({"X-Device-Proof", proof});

  EXPECT_EQ(post("tasks/save", json::object(), headers).status, 200);
  EXPECT_TRUE(api.proofFailures().empty());
}

}  // namespace
}  // namespace halvora
