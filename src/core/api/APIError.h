#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace halvora {

// The error every REST operation of the API client throws for what the
// server (or its absence of a session) said. Transport failures
// (TransportError) and JSON reader failures (JsonError) are not wrapped:
// they reach the caller as they are. what() names the kind and status only,
// never the body, so it may be logged.
class APIError : public std::runtime_error {
 public:
  enum class Kind {
    // An answer outside 200-299 (status and body), an answer that is not an
    // HTTP response (status 0), or a refresh refused inside a successful
    // answer (status 401).
    http,
    // No session is held, or the session changed while a login waited.
    noSession,
    // The session a request (or a refresh) began under was signed out or
    // replaced before it could go on: nothing more was sent under another
    // session. Says nothing of the session or of what was sent, so callers
    // keep the work for its owner, as after a network failure.
    sessionChanged,
    // A login or refresh answer that is JSON but no usable session.
    decode,
  };

  static APIError http(int status, std::optional<std::string> body);
  static APIError noSession();
  static APIError sessionChanged();
  static APIError decode();

  Kind kind() const noexcept { return kind_; }
  // The HTTP status of an `http` error; 0 for the other kinds.
  int status() const noexcept { return status_; }
  const std::optional<std::string>& body() const noexcept { return body_; }

  // The server (or the missing session) refused the session for good: no
  // session, or HTTP 401 or 403. A changed session is no refusal: the one
  // that ended was not refused, and the current one is not concerned.
  bool isRefusal() const noexcept;

 private:
  APIError(Kind kind, int status, std::optional<std::string> body, const std::string& what);

  Kind kind_;
  int status_;
  std::optional<std::string> body_;
};

}  // namespace halvora
