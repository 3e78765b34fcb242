#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  // When set, the response body goes here piece by piece instead of into
  // HttpResponse::body, and does not count against the client's response
  // cap: for downloads too large to hold in memory. Returning false abandons
  // the exchange (TransportError of kind TooLarge).
  std::function<bool(std::string_view piece)> bodySink{};
  // When set, the exchange is abandoned (TransportError of kind Timeout)
  // once no byte has arrived for this long, so a long download that keeps
  // moving is bounded by `timeout` alone.
  std::optional<std::chrono::milliseconds> stallTimeout{};
};

}  // namespace halvora
