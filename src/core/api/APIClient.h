#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/APIError.h"
#include "core/api/ChallengeCache.h"
#include "core/api/RequestTarget.h"
#include "core/models/IdleTrackRequest.h"
#include "core/models/Session.h"
#include "core/report/ErrorReport.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/MultipartBody.h"
#include "platform/time/Clock.h"

namespace halvora {

class ClockSkewMonitor;
class CurrentUserContext;
class DeviceProof;
class HttpClient;
class KeychainStore;

// The one gateway to the organisation's REST service: the login session
// (in memory and in the keychain), login, the single-flight token refresh,
// device-proven protected requests that heal a refused session once, and
// the forced logout when the server refuses the session for good.
//
// Work keeps the session it began under: a protected request, with every
// repeat and heal inside it, and a refresh go on only while that session is
// the current one (a refresh of it keeps it the same session). Once it was
// signed out or replaced they send nothing more, store nothing and sign
// nobody out: they fail with APIError::sessionChanged.
//
// Every operation is a blocking call that any thread may make, except the
// main thread: the network operations wait for the server. The client
// behaves as one isolated object. Its lock is held only for synchronous
// stretches - state changes, the keychain writes that go with them, the
// forced-logout report and the two handlers - and is released around every
// wait (the network, a refresh run by another caller). Callers therefore
// interleave only at those waits, and each operation reads the state again
// after one instead of trusting what it saw before.
//
// Lock order: the client's lock may be held while the keychain store, the
// device proof, the current-user context, the error reporter and the log
// take theirs; none of them ever calls into the client.
class APIClient {
 public:
  // Answers a session changed (the new one, or none after setSession of
  // none) or ended by force (the message for the user). Both run
  // synchronously with the client's lock held, on the thread of the
  // operation that caused them: they must not call into the client and
  // must only hand the value on (post to the main thread) and return.
  using SessionChangedHandler = std::function<void(const std::optional<Session>&)>;
  using ForcedLogoutHandler = std::function<void(const std::string& message)>;

  // The process-wide client on AppConfig::baseURL() and the shared
  // services; never destroyed.
  static APIClient& shared();

  // `baseURL` is the base of every REST path ("https://host/api").
  APIClient(std::string baseURL, HttpClient& http, KeychainStore& keychain, DeviceProof& deviceProof,
            ClockSkewMonitor& skewMonitor, CurrentUserContext& user, Clock& clock);
  APIClient(const APIClient&) = delete;
  APIClient& operator=(const APIClient&) = delete;

  // The text of an access token before its first "|"; nothing when there is
  // no "|" or nothing before it. The only part of a token that may be
  // logged or reported.
  static std::optional<std::string> tokenId(std::string_view accessToken);

  void setForcedLogoutHandler(ForcedLogoutHandler handler);
  void setSessionChangedHandler(SessionChangedHandler handler);

  // Stores the session in memory, keeps the current user's id in step,
  // saves a present session in the keychain (arming the forced logout
  // again) and tells the session-changed handler. With none, the keychain
  // copy stays: a logout follows this with KeychainStore::clearSession().
  void setSession(const std::optional<Session>& session);
  // Restores the session the keychain store holds, at start; false, the
  // session left as it was, while the store cannot tell now whether it holds
  // one, which is not "none": the caller asks again.
  bool loadPersistedSession();

  std::optional<std::string> sessionToken() const;
  // The server's "expires_at" as received, when present and above 0.
  std::optional<double> sessionExpiresAtMs() const;
  std::optional<std::string> currentEmail() const;
  std::optional<std::string> currentName() const;

  // Signs in and stores the session. Throws APIError::http for a refusal,
  // JsonError or APIError::decode for an unusable answer, TransportError,
  // APIError::noSession when a session was stored or cleared while the
  // login waited for its answer (the answer is then dropped), and, with
  // nothing sent, std::runtime_error while the device key is not in the
  // secret store (DeviceProof::credentials()).
  Session login(const std::string& username, const std::string& password);
  // Replaces the current session's tokens. Callers of one session arriving
  // while a refresh of it runs share its outcome: at most one
  // "auth/refresh" request of a session is in flight. A failure is not
  // remembered. Throws APIError::noSession without a session,
  // APIError::http when the server refuses, and the errors of login(); when
  // the session was signed out or replaced before the refresh ended,
  // whatever its answer, APIError::sessionChanged (the answer is dropped).
  Session refresh();
  // Refreshes to learn whether the server still knows the session: true
  // alive, false refused, nothing when undecided (network, other errors, a
  // session that changed meanwhile).
  std::optional<bool> probeSessionAlive();

  // The primitive of every authenticated JSON call: sends `method` to
  // `path` (relative to the base URL, no leading "/") with the access
  // token, the app version, the JSON object `json` as the body when given,
  // and a device proof of a server challenge; `query` (already
  // percent-encoded, no "?") is appended when not empty. Returns the raw
  // body of a 2xx answer; never decodes it.
  //
  // Answers are judged in this order: a 428 "proof_retry" heals by a
  // refresh and a new challenge; the remark "banned" forces a logout; a 401
  // or 403 or an authentication remark heals by a refresh, or forces a
  // logout when it comes back on the repeat; a 2xx is returned; 400 and
  // above are reported when `reportHTTPErrors`; everything else throws
  // APIError::http. A request heals at most once: callers pass
  // `didHeal` false, the repeat passes true. The request keeps the session
  // it began under: once that session has changed, a repeat is not sent
  // and a forced logout is not raised.
  //
  // Throws APIError (noSession before anything is sent without a session,
  // sessionChanged when the session changed before a repeat or a forced
  // logout), std::runtime_error before anything is sent while the device
  // key is not in the secret store (as login() does), JsonError when `json`
  // cannot be serialised (nothing sent), and TransportError unchanged (no
  // heal, no report).
  std::string protectedRequest(const std::string& path, const std::string& method,
                               const std::optional<nlohmann::json>& json, bool didHeal, bool reportHTTPErrors,
                               const std::optional<std::string>& query = std::nullopt);
  // protectedRequest with "POST", a first attempt and no query.
  std::string postProtected(const std::string& path, const nlohmann::json& json, bool reportHTTPErrors);
  // protectedRequest with "GET", no body, a first attempt and reporting on.
  std::string getProtected(const std::string& path, const std::optional<std::string>& query = std::nullopt);

  // The named operations: each shapes one protected request (reporting on,
  // a first attempt) and returns the raw answer for the caller to read.
  // Identifiers go into paths in decimal, flags as the JSON integers 1 and 0.
  std::string getSettings();
  // "projects/<id>/tasks", with the query "archived=1" only for archived ones.
  std::string getTasks(std::int64_t projectId, bool archived);
  std::string archiveTask(std::int64_t taskId, bool archived);
  std::string completeTask(std::int64_t taskId, bool completed);
  std::string moveTask(std::int64_t taskId, std::int64_t sectionId);
  std::string createTask(std::int64_t projectId, const std::string& title);
  std::string postIdleTrack(const IdleTrackRequest& request);

  // Uploads one file with text fields as a multipart/form-data POST to
  // `path`, with the access token and a device proof like every protected
  // request. Narrower than protectedRequest: only a 428 "proof_retry" heals
  // (a refresh, a new challenge and a new boundary, once); every other
  // answer outside 2xx is thrown as APIError::http without a refresh, a
  // forced logout or a report, and remarks of a 2xx answer are not read.
  // The upload keeps its session as protectedRequest does.
  // Throws std::invalid_argument, before anything is sent, for a MIME type
  // holding a line break, and std::runtime_error as protectedRequest does
  // while the device key is not in the secret store.
  std::string postProtectedMultipart(const std::string& path, const std::map<std::string, std::string>& fields,
                                     const std::string& fileField, const std::string& fileName, std::string fileData,
                                     const std::string& fileMime);

 private:
  // One attempt's body: its Content-Type and bytes.
  struct Payload {
    std::string contentType;
    std::string bytes;
  };
  // Builds one attempt's body after the session check, so a body that
  // cannot be built (or differs per attempt, like a multipart boundary)
  // never delays the no-session error. Empty: no body, no Content-Type.
  using PayloadMaker = std::function<Payload()>;

  // The session now current, to be carried by the work that begins now.
  std::uint64_t currentSession() const;
  // Throws APIError::sessionChanged when `session` is no longer current.
  void requireSession(std::uint64_t session) const;

  // protectedRequest for a request that began under `session`.
  std::string protectedRequestIn(std::uint64_t session, const std::string& path, const std::string& method,
                                 const std::optional<nlohmann::json>& json, bool didHeal, bool reportHTTPErrors,
                                 const std::optional<std::string>& query);
  // One protected attempt, shared by every protected operation (JSON calls
  // and uploads alike): checks that `session` is still the current one
  // (APIError::sessionChanged), that there is a session and that the device
  // key can be had (throwing as DeviceProof::credentials() does, with
  // nothing sent),
  // builds the request (method upper-cased) with the access token, the app
  // version and the payload, attaches a proof of a (cached or fetched)
  // challenge for the method and proof path, sends it and hands the
  // answer's "Date" to the skew monitor. Returns the answer whatever its
  // status; the caller judges it.
  HttpResponse sendProtected(std::uint64_t session, const std::string& method, const RequestTarget& target,
                             const PayloadMaker& makePayload);
  // One attempt of postProtectedMultipart under `session`; the repeat after
  // a heal passes didHeal true.
  std::string protectedMultipart(std::uint64_t session, const std::string& path,
                                 const std::map<std::string, std::string>& fields, const MultipartBody::File& file,
                                 bool didHeal);
  // The heal of a 428 "proof_retry" answer (`first`) to a request of
  // `session`: refreshes, forces a logout and throws APIError::http(428)
  // when the refresh is refused, drops any other refresh failure (the
  // session keeps its tokens; a new challenge may be all the server
  // wanted), then empties the challenge cache. The caller then repeats its
  // attempt with didHeal true.
  void healProofRetry(std::uint64_t session, const HttpResponse& first);
  // The refresh of `session` a heal runs; its failure is handed back for
  // the heal to judge instead of thrown, except APIError::sessionChanged:
  // a session that ended has nothing left to heal.
  std::exception_ptr refreshForHeal(std::uint64_t session);
  // The heal of a refused answer (`first`, with `remark`) to a request of
  // `session`: refreshes and repeats; when the refresh fails, forces a
  // logout (refused) or reports an auth storm (anything else) and throws
  // APIError::http of `first`.
  std::string healAuthentication(std::uint64_t session, const std::string& path, const std::string& method,
                                 const std::optional<nlohmann::json>& json, bool reportHTTPErrors,
                                 const std::optional<std::string>& query, const HttpResponse& first,
                                 const std::optional<std::string>& remark);
  // A challenge for the method and proof path: a cached one with enough
  // life left, else a fresh one for the device key `keyId` from
  // "proof/challenge". Never throws: nothing when the fetch fails or its
  // answer is unusable.
  std::optional<Challenge> challenge(const std::string& method, const std::string& proofPath,
                                     const std::string& token, const std::string& keyId);
  // Signs the user of `session` out once per session: reports
  // "forced_logout" with the caller's context completed by the session's
  // source, age and token id and the code of `remark` (the ban and the
  // refused proof heal pass none), then tells the forced-logout handler.
  // When `session` is no longer the current one, throws
  // APIError::sessionChanged instead, reporting nothing: a verdict on one
  // session never ends another.
  void fireForcedLogout(std::uint64_t session, const std::string& message, const std::optional<std::string>& remark,
                        ReportContext context);

  // refresh() of `session`: joins the refresh of that session under way or
  // starts one.
  Session refreshSession(std::uint64_t session);
  Session performRefresh(std::uint64_t session);
  // A JSON POST without device proof, with `bearer` as the Authorization
  // when given. Returns the body of a 2xx answer; throws APIError::http
  // otherwise, JsonError and TransportError unchanged.
  std::string rawPost(const std::string& path, const nlohmann::json& json, const std::optional<std::string>& bearer);
  void reportServerDate(const HttpResponse& response);
  // Stores `session` in memory and the keychain and tells the handler, with
  // the lock held; the caller decides whether it is another session.
  void storeSessionLocked(const std::optional<Session>& session);

  const std::string baseURL_;
  HttpClient& http_;
  KeychainStore& keychain_;
  DeviceProof& deviceProof_;
  ClockSkewMonitor& skewMonitor_;
  CurrentUserContext& user_;
  Clock& clock_;

  mutable std::mutex lock_;  // guards everything below
  std::optional<Session> current_;
  ChallengeCache challengeCache_;
  // The refresh under way and the session it refreshes; every caller of
  // that session arriving meanwhile waits on it. A refresh of a session that
  // has ended is no one's to join: the next session's starts its own.
  struct RefreshFlight {
    std::uint64_t session;
    std::shared_future<Session> outcome;
  };
  std::optional<RefreshFlight> refreshInFlight_;
  ForcedLogoutHandler onForcedLogout_;
  bool forcedLogoutFired_ = false;
  SessionChangedHandler onSessionChanged_;
  std::string sessionSource_ = "none";  // "none", "keychain", "login" or "refresh"
  std::optional<WallTime> sessionLoadedAt_;
  // Names the current session: bumped whenever another session is stored
  // (setSession, a login), the session is cleared, or one is restored, but
  // not when a refresh replaces the tokens of the same session. Work that
  // waited (for the server, for a refresh) compares the value it began
  // under to tell that its session is no longer the current one.
  std::uint64_t sessionGeneration_ = 0;
};

}  // namespace halvora
