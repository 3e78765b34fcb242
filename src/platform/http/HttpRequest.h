#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpHeader.h"

namespace halvora {

// One HTTP exchange to perform. The defaults match the agent's API requests:
// a whole exchange may take at most 60 seconds.
struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<HttpHeader> headers{};
  // Raw bytes, sent as given (with the caller's Content-Type, if any).
  std::string body{};
  // Time allowed to establish the connection (TLS handshake included), and
  // for the whole exchange. Values below one millisecond count as one: an
  // exchange is never left without a bound.
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(60);
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // A PEM file of certificates to trust besides the system's roots (tests
  // point it at their own CA). Certificate and host name checks stay on
  // whatever this holds.
  std::optional<std::string> extraCaFile{};
};

}  // namespace halvora
