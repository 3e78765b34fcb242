#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/session/CurrentUserContext.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Ed25519Key.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/http/TransportError.h"
#include "platform/json/JsonError.h"
#include "support/FakeClock.h"
#include "support/FakeSecretBackend.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/TempDir.h"
#include "support/TestApiServer.h"
#include "support/TestExecutor.h"
#include "support/TestHttpServer.h"

namespace halvora::test {

using Answer = TestHttpServer::Answer;
using Recorded = TestHttpServer::RecordedRequest;

// Session number n: token id n, secrets that name n, user 42.
inline Session numberedSession(int n) {
  return Session{.accessToken = std::to_string(n) + "|AccessSecret" + std::to_string(n),
                 .refreshToken = "RefreshSecret" + std::to_string(n),
                 .userId = 42};
}

// The server's reply carrying numberedSession(n).
inline std::string sessionReply(int n) {
  const Session s = numberedSession(n);
  return nlohmann::json{{"data",
                         {{"access_token", s.accessToken},
                          {"refresh_token", s.refreshToken},
                          {"expires_at", 1768500000000.0},
                          {"user", {{"id", 42}, {"email", "ada@example.com"}, {"fullname", "Ada Example"}}}}}}
      .dump();
}

inline std::string text(const ReportValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return std::to_string(std::get<double>(value));
}

// A report's context as text, by key.
inline std::map<std::string, std::string> contextOf(const ErrorTrackingEvent& event) {
  std::map<std::string, std::string> context;
  for (const auto& [key, value] : event.extras) context[key] = text(value);
  return context;
}

// Every log file's text, after the entries queued so far are written.
inline std::string wholeLog() {
  Log::waitForPendingWrites();
  std::string all;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(Log::directory(), ignored)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    all += content.str();
  }
  return all;
}

// What an operation ended in, in short: "ok", "http <status>", "noSession",
// "sessionChanged", "decode", "json" (the JSON reader's error) or
// "transport".
template <class Operation>
std::string outcome(Operation&& operation) {
  try {
    operation();
    return "ok";
  } catch (const APIError& e) {
    switch (e.kind()) {
      case APIError::Kind::http:
        return "http " + std::to_string(e.status());
      case APIError::Kind::noSession:
        return "noSession";
      case APIError::Kind::sessionChanged:
        return "sessionChanged";
      case APIError::Kind::decode:
        return "decode";
    }
  } catch (const JsonError&) {
    return "json";
  } catch (const TransportError&) {
    return "transport";
  }
  return "?";
}

// Holds server handlers until the test opens it, and counts who arrived.
class Gate {
 public:
  // Called by a handler: counts the arrival, then waits to be let through.
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  bool waitForArrivals(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Whether the thread `tid` of this process is asleep (blocked on a lock, a
// future or a socket) rather than running or runnable.
inline bool isBlocked(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Waits until every thread of `tids` is blocked at the same moment.
inline bool waitUntilAllBlocked(const std::vector<pid_t>& tids) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (pid_t tid : tids) all = all && isBlocked(tid);
    if (all) return true;
    std::this_thread::yield();
  }
  return false;
}

// Hands every exchange to libcurl, letting a test change the request first
// (shorten its time-out, hold it back) and see each answer. The hooks are
// set before the first exchange and may run on several threads at once.
class HookedHttpClient final : public HttpClient {
 public:
  explicit HookedHttpClient(std::size_t maxResponseBytes) : curl_(maxResponseBytes) {}

  std::function<void(HttpRequest&)> beforeSend;
  std::function<void(const HttpRequest&, const HttpResponse&)> afterSend;

  HttpResponse send(const HttpRequest& request) override {
    HttpRequest sent = request;
    if (beforeSend) beforeSend(sent);
    HttpResponse response = curl_.send(sent);
    if (afterSend) afterSend(sent, response);
    return response;
  }

 private:
  CurlHttpClient curl_;
};

// The reporter keeps pointers to its fakes beyond one test, so they live as
// long as the process.
struct ReporterSink {
  FakeClock clock;
  RecordingErrorTrackingClient tracker;
  CurrentUserContext user{clock};
};

inline ReporterSink& reporterSink() {
  static ReporterSink* instance = new ReporterSink();
  return *instance;
}

// An API client wired as the application wires it, against a loopback
// server on "/api".
//
// Scripted (the default): the server answers challenges, logins and
// refreshes without checking anything: challenge n is "c<n>" (20 s), a login
// gives numberedSession(1), the n-th refresh numberedSession(n + 1).
// Scripted answers override them.
//
// Verifying: the server is the TestApiServer `api` as it stands: it issues
// real token pairs at login and refresh, and the routes a test adds with
// api.handleProtected() refuse a request without a valid bearer token or
// device proof, the way the service does.
class APIClientHarness {
  // First, so they outlive the server threads that use them.
  std::size_t reportsBefore_ = 0;
  std::atomic<int> challengesIssued_{0};
  std::atomic<int> refreshesAnswered_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> forcedLogouts_;
  std::vector<std::string> sessionChanges_;

 public:
  enum class Server { scripted, verifying };
  struct Options {
    Server server = Server::scripted;
    // The HTTP client's cap on one answer.
    std::size_t maxResponseBytes = CurlHttpClient::kDefaultMaxResponseBytes;
  };

  APIClientHarness() : APIClientHarness(Options{}) {}
  explicit APIClientHarness(Options options) : http(options.maxResponseBytes) {
    ErrorReporter::configure({.clock = &reporterSink().clock,
                              .tracker = &reporterSink().tracker,
                              .user = &reporterSink().user,
                              .loggerUrl = ""});
    ErrorReporter::resetThrottleForTesting();
    reportsBefore_ = reporterSink().tracker.events().size();
    client.setForcedLogoutHandler([this](const std::string& message) {
      std::lock_guard lock(mutex_);
      forcedLogouts_.push_back(message);
    });
    client.setSessionChangedHandler([this](const std::optional<Session>& session) {
      std::lock_guard lock(mutex_);
      sessionChanges_.push_back(session ? session->accessToken : "none");
    });
    if (options.server == Server::verifying) {
      api.acceptLogins();
      api.acceptRefreshes();
      return;
    }
    server.handle("POST", "/api/proof/challenge", [this](const Recorded&) {
      const int n = ++challengesIssued_;
      return Answer{.body = nlohmann::json{{"data",
                                            {{"challenge_id", "c" + std::to_string(n)},
                                             {"nonce", "n" + std::to_string(n)}}}}
                                .dump()};
    });
    server.handle("POST", "/api/login", [](const Recorded&) { return Answer{.body = sessionReply(1)}; });
    server.handle("POST", "/api/auth/refresh",
                  [this](const Recorded&) { return Answer{.body = sessionReply(++refreshesAnswered_ + 1)}; });
  }

  std::vector<Recorded> requestsTo(const std::string& path) const {
    std::vector<Recorded> matching;
    for (auto& request : server.requests())
      if (request.path == path) matching.push_back(request);
    return matching;
  }

  // Reports made since the harness was built.
  std::vector<ErrorTrackingEvent> reports() const {
    auto events = reporterSink().tracker.events();
    return {events.begin() + static_cast<std::ptrdiff_t>(reportsBefore_), events.end()};
  }
  std::vector<std::string> reportKinds() const {
    std::vector<std::string> kinds;
    for (auto& event : reports()) kinds.push_back(event.tag("kind").value_or("?"));
    return kinds;
  }
  // Which of `secrets` - and of a token "<id>|<secret>", also its secret
  // part - the log written since `logFrom` (a size of wholeLog()) or the
  // reports made since the harness was built contain, each as "<text> in
  // the log" or "<text> in a report". Empty when none leaked.
  std::vector<std::string> leakedSecrets(const std::vector<std::string>& secrets, std::size_t logFrom) const {
    const std::string log = wholeLog().substr(logFrom);
    std::string reported;
    for (const auto& event : reports()) {
      reported += event.message;
      for (const auto& [key, value] : contextOf(event)) reported += key + "=" + value + ";";
    }
    std::vector<std::string> leaked;
    for (const std::string& secret : secrets) {
      std::vector<std::string> texts = {secret};
      if (const std::size_t bar = secret.find('|'); bar != std::string::npos) texts.push_back(secret.substr(bar + 1));
      for (const std::string& text : texts) {
        if (log.find(text) != std::string::npos) leaked.push_back(text + " in the log");
        if (reported.find(text) != std::string::npos) leaked.push_back(text + " in a report");
      }
    }
    return leaked;
  }
  std::vector<std::string> forcedLogouts() const {
    std::lock_guard lock(mutex_);
    return forcedLogouts_;
  }
  std::vector<std::string> sessionChanges() const {
    std::lock_guard lock(mutex_);
    return sessionChanges_;
  }

  // The application's logout: memory first, then the keychain.
  void logout() {
    client.setSession(std::nullopt);
    keychain.clearSession();
  }

  // The decoded X-Device-Proof of a request, or null without one.
  static nlohmann::json proofOf(const Recorded& request) {
    auto header = request.header("X-Device-Proof");
    if (!header) return nullptr;
    return nlohmann::json::parse(Crypto::base64UrlDecode(*header));
  }
  // Whether the proof's signature verifies with the public key it names.
  static bool proofVerifies(const nlohmann::json& proof) {
    const std::string spki = Crypto::base64UrlDecode(proof.at("public_key").get<std::string>());
    const std::string signedText = "dpop_v1|" + proof.at("challenge_id").get<std::string>() + "|" +
                                   proof.at("nonce").get<std::string>() + "|" +
                                   std::to_string(proof.at("ts").get<std::int64_t>()) + "|" +
                                   proof.at("method").get<std::string>() + "|" + proof.at("path").get<std::string>() +
                                   "|" + proof.at("jti").get<std::string>();
    return spki.size() == 44 &&
           Ed25519Key::verify(spki.substr(12), signedText, Crypto::base64UrlDecode(proof.at("sig").get<std::string>()));
  }

  // The clock of the server and of the client's device proof and sessions.
  FakeClock clock;
  TestApiServer api{clock};
  TestHttpServer& server = api.http();
  TempDir dir;
  FakeSecretBackend secrets;
  TestExecutor executor{clock};
  KeychainStore keychain{secrets, executor, dir.path(), [this] { return proof.fallbackEncryptionKey(); }};
  DeviceProof proof{keychain, dir.path(), clock};
  // On the real clock: the loopback server's "Date" headers are real time.
  ClockSkewMonitor skew{Clock::system()};
  CurrentUserContext user{clock};
  HookedHttpClient http;
  APIClient client{server.url("/api"), http, keychain, proof, skew, user, clock};
};

}  // namespace halvora::test
