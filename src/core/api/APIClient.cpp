#include "core/api/APIClient.h"

#include <chrono>
#include <exception>

#include "core/api/ChallengeReply.h"
#include "core/session/CurrentUserContext.h"
#include "core/api/ServerRemark.h"
#include "core/api/ServerReply.h"
#include "core/api/SessionRefusal.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/json/JsonFields.h"
#include "platform/text/AsciiCase.h"

namespace halvora {
namespace {

// Connecting may take as long as the whole exchange of a slow answer would
// not: a dead host is given up on sooner than a slow one.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr auto kRequestTimeout = std::chrono::seconds(60);

constexpr const char* kSessionEnded = "Your session has ended. Please sign in again.";
constexpr const char* kBanned = "Your account has been banned.";

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::optional<ReportValue> textValue(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ReportValue(*text);
}

std::optional<APIError> apiErrorOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const APIError& e) {
    return e;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

APIClient& APIClient::shared() {
  static APIClient* instance =
      new APIClient(AppConfig::baseURL(), CurlHttpClient::shared(), KeychainStore::shared(), DeviceProof::shared(),
                    ClockSkewMonitor::shared(), CurrentUserContext::shared(), Clock::system());
  return *instance;
}

APIClient::APIClient(std::string baseURL, HttpClient& http, KeychainStore& keychain, DeviceProof& deviceProof,
                     ClockSkewMonitor& skewMonitor, CurrentUserContext& user, Clock& clock)
    : baseURL_(std::move(baseURL)),
      http_(http),
      keychain_(keychain),
      deviceProof_(deviceProof),
      skewMonitor_(skewMonitor),
      user_(user),
      clock_(clock) {}

std::optional<std::string> APIClient::tokenId(std::string_view accessToken) {
  const std::size_t bar = accessToken.find('|');
  if (bar == std::string_view::npos || bar == 0) return std::nullopt;
  return std::string(accessToken.substr(0, bar));
}

void APIClient::setForcedLogoutHandler(ForcedLogoutHandler handler) {
  std::lock_guard guard(lock_);
  onForcedLogout_ = std::move(handler);
}

void APIClient::setSessionChangedHandler(SessionChangedHandler handler) {
  std::lock_guard guard(lock_);
  onSessionChanged_ = std::move(handler);
}

void APIClient::setSession(const std::optional<Session>& session) {
  std::lock_guard guard(lock_);
  ++sessionGeneration_;
  storeSessionLocked(session);
}

void APIClient::storeSessionLocked(const std::optional<Session>& session) {
  current_ = session;
  user_.setUserId(session ? session->userId : std::nullopt);
  // The keychain write stays inside the stretch: were it made after the lock
  // is released, a logout in between could be overtaken by it and leave the
  // session it just cleared back in the keychain.
  if (session) {
    keychain_.saveSession(*session);
    forcedLogoutFired_ = false;
  }
  if (onSessionChanged_) onSessionChanged_(session);
}

bool APIClient::loadPersistedSession() {
  std::string line = "No persisted session — login screen";
  bool known = false;
  {
    std::lock_guard guard(lock_);
    KeychainStore::StoredSession stored = keychain_.findSession();
    known = stored.known;
    if (known) {
      current_ = std::move(stored.session);
      user_.setUserId(current_ ? current_->userId : std::nullopt);
      sessionSource_ = current_ ? "keychain" : "none";
      sessionLoadedAt_ = clock_.now();
      ++sessionGeneration_;
      if (auto id = current_ ? tokenId(current_->accessToken) : std::nullopt) {
        line = "Session loaded from the secret store — token id " + *id + ", user " +
               (current_->userId ? std::to_string(*current_->userId) : "?");
      }
    }
  }
  Log::info(known ? line : "The secret store cannot tell now whether it holds a session — asking again later");
  return known;
}

std::optional<std::string> APIClient::sessionToken() const {
  std::lock_guard guard(lock_);
  if (!current_) return std::nullopt;
  return current_->accessToken;
}

std::optional<double> APIClient::sessionExpiresAtMs() const {
  std::lock_guard guard(lock_);
  if (!current_ || !current_->expiresAt || *current_->expiresAt <= 0) return std::nullopt;
  return current_->expiresAt;
}

std::optional<std::string> APIClient::currentEmail() const {
  std::lock_guard guard(lock_);
  return current_ ? current_->email : std::nullopt;
}

std::optional<std::string> APIClient::currentName() const {
  std::lock_guard guard(lock_);
  return current_ ? current_->name : std::nullopt;
}

Session APIClient::login(const std::string& username, const std::string& password) {
  std::uint64_t generation;
  {
    std::lock_guard guard(lock_);
    generation = sessionGeneration_;
  }
  const DeviceCredentials credentials = deviceProof_.credentials();
  const nlohmann::json body = {
      {"is_tracker_app", true},
      {"username", username},
      {"password", password},
      {"device_id", credentials.deviceId},
      {"device_key_id", credentials.keyId},
      {"device_public_key", credentials.publicKeyB64Url},
  };
  Session session = ServerReply::parseSession(rawPost("login", body, std::nullopt));

  std::lock_guard guard(lock_);
  // A logout or another sign-in completed while this answer was on its way
  // is newer than it: storing it would undo that (sign a logged-out user
  // back in, or swap users), so the answer is dropped.
  if (sessionGeneration_ != generation) throw APIError::noSession();
  ++sessionGeneration_;
  storeSessionLocked(session);
  sessionSource_ = "login";
  sessionLoadedAt_ = clock_.now();
  return session;
}

std::uint64_t APIClient::currentSession() const {
  std::lock_guard guard(lock_);
  return sessionGeneration_;
}

void APIClient::requireSession(std::uint64_t session) const {
  std::lock_guard guard(lock_);
  if (sessionGeneration_ != session) throw APIError::sessionChanged();
}

Session APIClient::refresh() { return refreshSession(currentSession()); }

Session APIClient::refreshSession(std::uint64_t session) {
  std::shared_future<Session> flight;
  std::promise<Session> promise;
  bool starter = false;
  {
    std::lock_guard guard(lock_);
    // Checked with the flight under the same lock: a flight is only ever
    // started for the current session, so it never takes the place of the
    // current session's own.
    if (sessionGeneration_ != session) throw APIError::sessionChanged();
    if (refreshInFlight_ && refreshInFlight_->session == session) {
      flight = refreshInFlight_->outcome;
    } else {
      flight = promise.get_future().share();
      refreshInFlight_ = RefreshFlight{.session = session, .outcome = flight};
      starter = true;
    }
  }
  if (starter) {
    try {
      promise.set_value(performRefresh(session));
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
    // Only the starter ends the flight: until then, late callers still get
    // this outcome instead of sending a second request. A flight the next
    // session started meanwhile is not this one's to end.
    std::lock_guard guard(lock_);
    if (refreshInFlight_ && refreshInFlight_->session == session) refreshInFlight_.reset();
  }
  try {
    return flight.get();
  } catch (...) {
    // Whatever the server said of a session that has ended - a refusal
    // included - concerns no session there is now.
    requireSession(session);
    throw;
  }
}

Session APIClient::performRefresh(std::uint64_t session) {
  std::string refreshToken;
  {
    std::lock_guard guard(lock_);
    if (sessionGeneration_ != session) throw APIError::sessionChanged();
    if (!current_) throw APIError::noSession();
    refreshToken = current_->refreshToken;
  }
  const DeviceCredentials credentials = deviceProof_.credentials();
  const nlohmann::json body = {
      {"refreshToken", refreshToken},
      {"device_id", credentials.deviceId},
      {"device_key_id", credentials.keyId},
      {"device_public_key", credentials.publicKeyB64Url},
  };
  const std::string reply = rawPost("auth/refresh", body, std::nullopt);
  // A refusal may come inside a successful answer; it is as definitive as a
  // 401, and the caller treats it as one.
  if (auto remark = ServerReply::remark(reply); ServerRemark::refusesRefresh(remark)) {
    Log::warn("refresh: server rejected the session (remark=" + *remark + ", HTTP 200) — definitive");
    throw APIError::http(401, reply);
  }
  Session refreshed = ServerReply::parseSession(reply);

  std::lock_guard guard(lock_);
  // The session this refresh started from was cleared (a logout) or replaced
  // while the answer was on its way. Storing the new tokens would bring a
  // logged-out session back into memory and the keychain, or overwrite the
  // newer session, and handing the newer session back would let the
  // caller's request go out under it: the answer is dropped and the caller
  // learns its session is gone.
  if (sessionGeneration_ != session) throw APIError::sessionChanged();
  storeSessionLocked(refreshed);
  sessionSource_ = "refresh";
  sessionLoadedAt_ = clock_.now();
  challengeCache_.clear();
  return refreshed;
}

std::optional<bool> APIClient::probeSessionAlive() {
  try {
    refresh();
    return true;
  } catch (const APIError& e) {
    if (e.isRefusal()) return false;
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

std::string APIClient::protectedRequest(const std::string& path, const std::string& method,
                                        const std::optional<nlohmann::json>& json, bool didHeal,
                                        bool reportHTTPErrors, const std::optional<std::string>& query) {
  return protectedRequestIn(currentSession(), path, method, json, didHeal, reportHTTPErrors, query);
}

std::string APIClient::protectedRequestIn(std::uint64_t session, const std::string& path, const std::string& method,
                                          const std::optional<nlohmann::json>& json, bool didHeal,
                                          bool reportHTTPErrors, const std::optional<std::string>& query) {
  const RequestTarget target = RequestTarget::make(baseURL_, path, query);
  PayloadMaker makePayload;
  if (json) makePayload = [&json] { return Payload{"application/json", JsonFields::dump(*json)}; };
  const HttpResponse answer = sendProtected(session, method, target, makePayload);
  const int status = answer.status;
  const std::optional<std::string> remark = ServerReply::remark(answer.body);

  if (status == 428 && !didHeal && remark == ServerRemark::kProofRetry) {
    healProofRetry(session, answer);
    return protectedRequestIn(session, path, method, json, true, reportHTTPErrors, query);
  }
  if (remark == ServerRemark::kBanned) {
    fireForcedLogout(session, kBanned, std::nullopt, {});
    throw APIError::http(status, answer.body);
  }
  if (status == 401 || status == 403 || ServerRemark::isAuthentication(remark)) {
    if (!didHeal) return healAuthentication(session, path, method, json, reportHTTPErrors, query, answer, remark);
    fireForcedLogout(session, SessionRefusal::forcedLogoutMessage(remark), remark,
                     {{"endpoint", path},
                      {"status", std::int64_t{status}},
                      {"remark", textValue(remark)},
                      {"healed", true}});
    throw APIError::http(status, answer.body);
  }
  if (isSuccess(status)) return answer.body;
  if (status >= 400 && reportHTTPErrors) {
    const std::string code = std::to_string(status);
    ErrorReporter::report({.kind = "api_error",
                           .message = "API " + path + " → HTTP " + code,
                           .context = {{"endpoint", path}, {"status", std::int64_t{status}}},
                           .throttleKey = "api:" + code + ":" + path});
  }
  throw APIError::http(status, answer.body);
}

std::string APIClient::postProtected(const std::string& path, const nlohmann::json& json, bool reportHTTPErrors) {
  return protectedRequest(path, "POST", json, false, reportHTTPErrors);
}

std::string APIClient::getProtected(const std::string& path, const std::optional<std::string>& query) {
  return protectedRequest(path, "GET", std::nullopt, false, true, query);
}

std::string APIClient::getSettings() { return getProtected("util/settings"); }

std::string APIClient::getTasks(std::int64_t projectId, bool archived) {
  return getProtected("projects/" + std::to_string(projectId) + "/tasks",
                      archived ? std::optional<std::string>("archived=1") : std::nullopt);
}

std::string APIClient::archiveTask(std::int64_t taskId, bool archived) {
  return postProtected("tasks/" + std::to_string(taskId) + "/archive", {{"archived", archived ? 1 : 0}}, true);
}

std::string APIClient::completeTask(std::int64_t taskId, bool completed) {
  return postProtected("tasks/" + std::to_string(taskId) + "/complete", {{"completed", completed ? 1 : 0}}, true);
}

std::string APIClient::moveTask(std::int64_t taskId, std::int64_t sectionId) {
  return postProtected("tasks/" + std::to_string(taskId) + "/move", {{"section_id", sectionId}}, true);
}

std::string APIClient::createTask(std::int64_t projectId, const std::string& title) {
  return postProtected("tasks/save", {{"title", title}, {"project_id", projectId}}, true);
}

std::string APIClient::postIdleTrack(const IdleTrackRequest& request) {
  return postProtected("tracks/store-idle-track", nlohmann::json(request), true);
}

std::string APIClient::postProtectedMultipart(const std::string& path, const std::map<std::string, std::string>& fields,
                                              const std::string& fileField, const std::string& fileName,
                                              std::string fileData, const std::string& fileMime) {
  const MultipartBody::File file{
      .fieldName = fileField, .fileName = fileName, .contentType = fileMime, .bytes = std::move(fileData)};
  return protectedMultipart(currentSession(), path, fields, file, false);
}

std::string APIClient::protectedMultipart(std::uint64_t session, const std::string& path,
                                          const std::map<std::string, std::string>& fields,
                                          const MultipartBody::File& file, bool didHeal) {
  // Every attempt frames the parts with a boundary of its own.
  const HttpResponse answer = sendProtected(session, "POST", RequestTarget::make(baseURL_, path), [&] {
    MultipartBody made = MultipartBody::build(fields, file);
    return Payload{std::move(made.contentType), std::move(made.body)};
  });
  if (answer.status == 428 && !didHeal && ServerReply::isProofRetry(answer.body)) {
    healProofRetry(session, answer);
    return protectedMultipart(session, path, fields, file, true);
  }
  if (isSuccess(answer.status)) return answer.body;
  throw APIError::http(answer.status, answer.body);
}

HttpResponse APIClient::sendProtected(std::uint64_t session, const std::string& requestedMethod,
                                      const RequestTarget& target, const PayloadMaker& makePayload) {
  // The request line, the challenge (and its cache key) and the signed proof
  // all name the method upper-cased; it is folded once, here.
  const std::string method = AsciiCase::upper(requestedMethod);
  std::string token;
  {
    std::lock_guard guard(lock_);
    // The token is read with the check: it is the tokens of the session the
    // request began under, refreshed or not, or nothing is sent.
    if (sessionGeneration_ != session) throw APIError::sessionChanged();
    if (!current_) throw APIError::noSession();
    token = current_->accessToken;
  }
  // While the device key cannot be had no proof can be built, and a request
  // without one would carry the token only to be refused (a 428 the callers
  // may take as final, dropping what they sent): it fails here, before
  // anything is sent, as login and refresh do.
  const DeviceCredentials credentials = deviceProof_.credentials();
  HttpRequest request{.method = method, .url = target.url, .connectTimeout = kConnectTimeout, .timeout = kRequestTimeout};
  request.headers = {
      {"Accept", "application/json"},
      {"Authorization", "Bearer " + token},
      {"X-App-Version", AppConfig::appVersion()},
  };
  if (makePayload) {
    Payload payload = makePayload();
    request.headers.push_back({"Content-Type", std::move(payload.contentType)});
    request.body = std::move(payload.bytes);
  }
  // Without a challenge the request still goes: the server's answer
  // (normally a 428 "proof_retry") decides what happens next.
  if (auto issued = challenge(method, target.proofPath, token, credentials.keyId)) {
    auto proof = deviceProof_.buildProofHeader(issued->id, issued->nonce, method, target.proofPath);
    if (proof && !proof->empty()) request.headers.push_back({"X-Device-Proof", std::move(*proof)});
  }
  HttpResponse response = http_.send(request);
  reportServerDate(response);
  return response;
}

std::exception_ptr APIClient::refreshForHeal(std::uint64_t session) {
  try {
    refreshSession(session);
    return nullptr;
  } catch (const APIError& e) {
    if (e.kind() == APIError::Kind::sessionChanged) throw;
    return std::current_exception();
  } catch (...) {
    return std::current_exception();
  }
}

void APIClient::healProofRetry(std::uint64_t session, const HttpResponse& first) {
  if (const std::exception_ptr failure = refreshForHeal(session)) {
    if (auto error = apiErrorOf(failure); error && error->isRefusal()) {
      fireForcedLogout(session, kSessionEnded, std::nullopt, {});
      throw APIError::http(428, first.body);
    }
    // Any other failure (no answer, a server error) leaves the session as it
    // was, still the request's own; a new challenge may be all the server
    // wanted.
  }
  std::lock_guard guard(lock_);
  challengeCache_.clear();
}

std::string APIClient::healAuthentication(std::uint64_t session, const std::string& path, const std::string& method,
                                          const std::optional<nlohmann::json>& json, bool reportHTTPErrors,
                                          const std::optional<std::string>& query, const HttpResponse& first,
                                          const std::optional<std::string>& remark) {
  if (const std::exception_ptr failure = refreshForHeal(session)) {
    const std::optional<APIError> error = apiErrorOf(failure);
    if (error && error->isRefusal()) {
      std::optional<ReportValue> refreshStatus;
      if (error->kind() == APIError::Kind::http) refreshStatus = std::int64_t{error->status()};
      fireForcedLogout(session, SessionRefusal::forcedLogoutMessage(remark), remark,
                       {{"endpoint", path},
                        {"status", std::int64_t{first.status}},
                        {"remark", textValue(remark)},
                        {"refresh_status", refreshStatus},
                        {"healed", false},
                        {"refresh_why", SessionRefusal::refreshRefusalCode(failure)}});
    } else {
      ErrorReporter::report({.kind = "sync_auth_storm",
                             .message = "Auth failed on " + path + " and refresh is failing — retrying",
                             .context = {{"endpoint", path}, {"status", std::int64_t{first.status}}},
                             .throttleKey = "auth-storm"});
    }
    // The caller learns what the server said, not why the heal failed.
    throw APIError::http(first.status, first.body);
  }
  {
    std::lock_guard guard(lock_);
    challengeCache_.clear();
  }
  return protectedRequestIn(session, path, method, json, true, reportHTTPErrors, query);
}

std::optional<Challenge> APIClient::challenge(const std::string& method, const std::string& proofPath,
                                              const std::string& token, const std::string& keyId) {
  const std::string key = ChallengeCache::key(method, proofPath);
  {
    std::lock_guard guard(lock_);
    if (auto cached = challengeCache_.usable(key, clock_.now())) return cached;
  }
  std::string reply;
  try {
    const nlohmann::json body = {{"method", method}, {"path", proofPath}, {"key_id", keyId}};
    reply = rawPost("proof/challenge", body, token);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const ChallengeReply parsed = ChallengeReply::parse(reply, clock_.now());
  if (parsed.serverTs) deviceProof_.syncServerClock(*parsed.serverTs);
  if (!parsed.challenge) return std::nullopt;
  // Concurrent fetches for one key may each store theirs; the last one
  // stays, and each request signs the one it received.
  std::lock_guard guard(lock_);
  challengeCache_.store(key, *parsed.challenge);
  return parsed.challenge;
}

void APIClient::fireForcedLogout(std::uint64_t session, const std::string& message,
                                 const std::optional<std::string>& remark, ReportContext context) {
  std::lock_guard guard(lock_);
  // Checked under the lock that stores sessions: the handler is told only
  // while the request's session is the one signed in.
  if (sessionGeneration_ != session) throw APIError::sessionChanged();
  if (forcedLogoutFired_) return;
  forcedLogoutFired_ = true;

  context.set("session_source", ReportValue(sessionSource_));
  std::optional<ReportValue> age;
  if (sessionLoadedAt_) {
    age = std::int64_t{std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - *sessionLoadedAt_).count()};
  }
  context.set("session_age_s", age);
  // Only the id of the token: its secret part never leaves the client.
  context.set("token_id", textValue(current_ ? tokenId(current_->accessToken) : std::nullopt));
  context.set("remark_code", ReportValue(SessionRefusal::remarkCode(remark)));

  ErrorReporter::report({.kind = "forced_logout", .message = "Forced logout: " + message, .context = std::move(context)});
  if (onForcedLogout_) onForcedLogout_(message);
}

std::string APIClient::rawPost(const std::string& path, const nlohmann::json& json,
                               const std::optional<std::string>& bearer) {
  HttpRequest request{.method = "POST",
                      .url = RequestTarget::make(baseURL_, path).url,
                      .connectTimeout = kConnectTimeout,
                      .timeout = kRequestTimeout};
  request.headers = {
      {"Accept", "application/json"},
      {"Content-Type", "application/json"},
      {"X-App-Version", AppConfig::appVersion()},
  };
  if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
  request.body = JsonFields::dump(json);
  const HttpResponse response = http_.send(request);
  reportServerDate(response);
  if (isSuccess(response.status)) return response.body;
  throw APIError::http(response.status, response.body);
}

void APIClient::reportServerDate(const HttpResponse& response) {
  if (auto date = response.header("Date")) skewMonitor_.report(std::string_view(*date));
}

}  // namespace halvora
