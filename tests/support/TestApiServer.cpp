#include "support/TestApiServer.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Ed25519Key.h"

namespace halvora::test {
namespace {

using nlohmann::json;

// The DER head of an Ed25519 SubjectPublicKeyInfo; the raw key follows.
constexpr std::string_view kSpkiPrefix{"\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12};
constexpr std::string_view kProofVersion = "dpop_v1";

TestHttpServer::Answer jsonAnswer(int status, const json& body) { return {.status = status, .body = body.dump()}; }

TestHttpServer::Answer unauthenticated() { return jsonAnswer(401, {{"remark", "unauthenticated"}}); }

double secondsSince1970(WallTime time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

// What the proof must name: the decoded path, and "?" + the query as sent.
std::string proofPath(const TestHttpServer::RecordedRequest& request) {
  return request.query.empty() ? request.path : request.path + "?" + request.query;
}

// The member `key` when it is a string.
const std::string* text(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

struct DeviceKey {
  std::string keyId;
  std::string rawPublic;
};

std::optional<DeviceKey> parseDeviceKey(std::string_view publicKeyB64Url) {
  std::string spki;
  try {
    spki = Crypto::base64UrlDecode(publicKeyB64Url);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (spki.size() != kSpkiPrefix.size() + Ed25519Key::kPublicKeySize || !spki.starts_with(kSpkiPrefix))
    return std::nullopt;
  return DeviceKey{Crypto::hexEncode(Crypto::sha256(spki)), spki.substr(kSpkiPrefix.size())};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, TestApiServer::ProofFailure failure) {
  using F = TestApiServer::ProofFailure;
  switch (failure) {
    case F::missing: return out << "missing";
    case F::malformed: return out << "malformed";
    case F::unknownChallenge: return out << "unknownChallenge";
    case F::expiredChallenge: return out << "expiredChallenge";
    case F::nonceMismatch: return out << "nonceMismatch";
    case F::methodMismatch: return out << "methodMismatch";
    case F::pathMismatch: return out << "pathMismatch";
    case F::challengeMismatch: return out << "challengeMismatch";
    case F::staleTimestamp: return out << "staleTimestamp";
    case F::unknownKey: return out << "unknownKey";
    case F::badSignature: return out << "badSignature";
    case F::replayed: return out << "replayed";
  }
  return out << "ProofFailure(" << static_cast<int>(failure) << ")";
}

TestApiServer::TestApiServer(Clock& clock) : TestApiServer(clock, Options{}) {}

TestApiServer::TestApiServer(Clock& clock, Options options)
    : clock_(clock),
      options_(std::move(options)),
      challengeLifetime_(options_.challengeLifetime),
      http_(TestHttpServer::Options{.mode = options_.mode,
                                    .port = options_.port,
                                    .authority = options_.authority,
                                    .keepRequests = options_.keepRequests}) {
  http_.handle("POST", path("proof/challenge"), [this](const Request& request) { return answerChallenge(request); });
}

TestHttpServer& TestApiServer::http() { return http_; }

std::string TestApiServer::baseUrl() const { return http_.url(options_.basePath); }

std::string TestApiServer::path(std::string_view relative) const {
  return options_.basePath + "/" + std::string(relative);
}

void TestApiServer::addAccessToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  accessTokens_.insert(token);
}

void TestApiServer::revokeAccessToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  accessTokens_.erase(token);
}

void TestApiServer::addRefreshToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  refreshTokens_.insert(token);
}

void TestApiServer::revokeRefreshToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  refreshTokens_.erase(token);
}

bool TestApiServer::hasValidBearer(const Request& request) const {
  constexpr std::string_view kScheme = "Bearer ";
  std::optional<std::string> authorization = request.header("Authorization");
  if (!authorization || !authorization->starts_with(kScheme)) return false;
  std::lock_guard lock(mutex_);
  return accessTokens_.contains(authorization->substr(kScheme.size()));
}

std::string TestApiServer::registerDeviceKey(std::string_view publicKeyB64Url) {
  std::optional<DeviceKey> key = parseDeviceKey(publicKeyB64Url);
  if (!key) throw std::invalid_argument("not an Ed25519 public key in base64url: " + std::string(publicKeyB64Url));
  std::lock_guard lock(mutex_);
  deviceKeys_[key->keyId] = key->rawPublic;
  return key->keyId;
}

void TestApiServer::setChallengeLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(mutex_);
  challengeLifetime_ = lifetime;
}

void TestApiServer::refuseChallenges(Answer answer) {
  std::lock_guard lock(mutex_);
  challengeRefusal_ = std::move(answer);
}

void TestApiServer::issueChallenges() {
  std::lock_guard lock(mutex_);
  challengeRefusal_.reset();
}

void TestApiServer::expireChallenges() {
  const WallTime now = clock_.now();
  std::lock_guard lock(mutex_);
  for (auto& [id, challenge] : challenges_) challenge.expiresAt = std::min(challenge.expiresAt, now);
}

std::vector<TestApiServer::Challenge> TestApiServer::challenges() const {
  std::lock_guard lock(mutex_);
  std::vector<Challenge> all;
  for (const auto& [id, challenge] : challenges_) all.push_back(challenge);
  return all;
}

TestApiServer::Answer TestApiServer::answerChallenge(const Request& request) {
  {
    std::lock_guard lock(mutex_);
    if (challengeRefusal_) return *challengeRefusal_;
  }
  if (!hasValidBearer(request)) return unauthenticated();
  const json body = json::parse(request.body, nullptr, false);
  const std::string* method = body.is_object() ? text(body, "method") : nullptr;
  const std::string* path = body.is_object() ? text(body, "path") : nullptr;
  const std::string* keyId = body.is_object() ? text(body, "key_id") : nullptr;
  if (!method || !path || !keyId) return jsonAnswer(422, {{"remark", "invalid_request"}});

  const WallTime now = clock_.now();
  Challenge challenge{.nonce = Crypto::base64UrlEncode(Crypto::randomBytes(18)),
                      .method = *method,
                      .path = *path,
                      .keyId = *keyId};
  std::chrono::seconds lifetime;
  {
    std::lock_guard lock(mutex_);
    lifetime = challengeLifetime_;
    challenge.id = "ch-" + std::to_string(++serial_) + "-" + Crypto::hexEncode(Crypto::randomBytes(6));
    challenge.expiresAt = now + lifetime;
    challenges_[challenge.id] = challenge;
  }
  return jsonAnswer(200, {{"data",
                           {{"challenge_id", challenge.id},
                            {"nonce", challenge.nonce},
                            {"expires_in", lifetime.count()},
                            {"server_ts", secondsSince1970(now)}}}});
}

std::optional<TestApiServer::ProofFailure> TestApiServer::verifyProof(const Request& request) {
  std::optional<ProofFailure> failure = checkProof(request);
  if (failure) {
    std::lock_guard lock(mutex_);
    proofFailures_.push_back({.method = request.method, .path = proofPath(request), .failure = *failure});
  }
  return failure;
}

std::optional<TestApiServer::ProofFailure> TestApiServer::checkProof(const Request& request) {
  std::optional<std::string> header = request.header("X-Device-Proof");
  if (!header) return ProofFailure::missing;
  json proof;
  try {
    proof = json::parse(Crypto::base64UrlDecode(*header));
  } catch (const std::exception&) {
    return ProofFailure::malformed;
  }
  if (!proof.is_object()) return ProofFailure::malformed;
  const std::string* version = text(proof, "v");
  const std::string* challengeId = text(proof, "challenge_id");
  const std::string* nonce = text(proof, "nonce");
  const std::string* method = text(proof, "method");
  const std::string* path = text(proof, "path");
  const std::string* jti = text(proof, "jti");
  const std::string* keyId = text(proof, "key_id");
  const std::string* sig = text(proof, "sig");
  auto ts = proof.find("ts");
  if (!version || !challengeId || !nonce || !method || !path || !jti || !keyId || !sig || ts == proof.end() ||
      !ts->is_number_integer() || *version != kProofVersion) {
    return ProofFailure::malformed;
  }
  const auto timestamp = ts->get<std::int64_t>();

  const WallTime now = clock_.now();
  std::lock_guard lock(mutex_);
  auto issued = challenges_.find(*challengeId);
  if (issued == challenges_.end()) return ProofFailure::unknownChallenge;
  const Challenge& challenge = issued->second;
  if (now >= challenge.expiresAt) return ProofFailure::expiredChallenge;
  if (*nonce != challenge.nonce) return ProofFailure::nonceMismatch;
  if (*method != request.method) return ProofFailure::methodMismatch;
  if (*path != proofPath(request)) return ProofFailure::pathMismatch;
  if (challenge.method != *method || challenge.path != *path || challenge.keyId != *keyId)
    return ProofFailure::challengeMismatch;
  const auto serverSeconds = static_cast<std::int64_t>(secondsSince1970(now));
  if (std::llabs(timestamp - serverSeconds) > options_.proofTimestampWindow.count())
    return ProofFailure::staleTimestamp;
  auto key = deviceKeys_.find(*keyId);
  if (key == deviceKeys_.end()) return ProofFailure::unknownKey;

  const std::string signedText = std::string(kProofVersion) + "|" + *challengeId + "|" + *nonce + "|" +
                                 std::to_string(timestamp) + "|" + *method + "|" + *path + "|" + *jti;
  std::string signature;
  try {
    signature = Crypto::base64UrlDecode(*sig);
  } catch (const std::exception&) {
    return ProofFailure::badSignature;
  }
  if (!Ed25519Key::verify(key->second, signedText, signature)) return ProofFailure::badSignature;
  if (!spentJtis_.insert(*jti).second) return ProofFailure::replayed;
  return std::nullopt;
}

std::vector<TestApiServer::ProofRejection> TestApiServer::proofFailures() const {
  std::lock_guard lock(mutex_);
  return proofFailures_;
}

void TestApiServer::handleProtected(const std::string& method, std::string_view relativePath, Handler handler) {
  http_.handle(method, path(relativePath), [this, handler = std::move(handler)](const Request& request) {
    if (!hasValidBearer(request)) return unauthenticated();
    if (verifyProof(request)) return jsonAnswer(428, {{"remark", "proof_retry"}});
    return handler(request);
  });
}

TestApiServer::IssuedSession TestApiServer::startSession() {
  const auto expiresAt = clock_.now() + std::chrono::hours(1);
  std::lock_guard lock(mutex_);
  const std::string n = std::to_string(++serial_);
  IssuedSession session{
      .accessToken = n + "|access-" + n,
      .refreshToken = "refresh-" + n,
      .expiresAtMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(expiresAt.time_since_epoch()).count(),
  };
  accessTokens_.insert(session.accessToken);
  refreshTokens_.insert(session.refreshToken);
  return session;
}

std::optional<TestApiServer::Answer> TestApiServer::learnDeviceKey(const json& body) {
  const std::string* publicKey = text(body, "device_public_key");
  const std::string* keyId = text(body, "device_key_id");
  std::optional<DeviceKey> key = publicKey ? parseDeviceKey(*publicKey) : std::nullopt;
  if (!key || !keyId || key->keyId != *keyId) return jsonAnswer(422, {{"remark", "invalid_device_key"}});
  std::lock_guard lock(mutex_);
  deviceKeys_[key->keyId] = key->rawPublic;
  return std::nullopt;
}

void TestApiServer::acceptLogins(json user, std::optional<Credentials> only) {
  {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
  }
  http_.handle("POST", path("login"), [this, only = std::move(only)](const Request& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return jsonAnswer(400, {{"remark", "invalid_request"}});
    if (only) {
      const std::string* username = text(body, "username");
      const std::string* password = text(body, "password");
      if (!username || !password || *username != only->username || *password != only->password)
        return jsonAnswer(401, {{"message", "Invalid credentials."}});
    }
    if (std::optional<Answer> refusal = learnDeviceKey(body)) return *refusal;
    const IssuedSession session = startSession();
    std::lock_guard lock(mutex_);
    return Answer{.body = sessionReply(session, user_)};
  });
}

void TestApiServer::acceptRefreshes() {
  http_.handle("POST", path("auth/refresh"), [this](const Request& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return jsonAnswer(400, {{"remark", "invalid_request"}});
    if (std::optional<Answer> refusal = learnDeviceKey(body)) return *refusal;
    const std::string* refreshToken = text(body, "refreshToken");
    {
      std::lock_guard lock(mutex_);
      if (!refreshToken || refreshTokens_.erase(*refreshToken) == 0)
        return jsonAnswer(401, {{"data", {{"reason_code", "token_revoked"}}}});
    }
    const IssuedSession session = startSession();
    std::lock_guard lock(mutex_);
    return Answer{.body = sessionReply(session, user_)};
  });
}

std::string TestApiServer::sessionReply(const IssuedSession& session, const json& user) {
  return json{{"data",
               {{"access_token", session.accessToken},
                {"refresh_token", session.refreshToken},
                {"expires_at", session.expiresAtMs},
                {"user", user}}}}
      .dump();
}

}  // namespace halvora::test
