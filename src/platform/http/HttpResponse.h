#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpHeader.h"

namespace halvora {

// What the server answered, whatever the status: redirects, client and server
// errors are all responses.
struct HttpResponse {
  int status = 0;
  // In the order received, every value kept.
  std::vector<HttpHeader> headers{};
  std::string body{};

  // First value of a header, its name compared ignoring case
  // (header("date") finds "Date").
  std::optional<std::string> header(std::string_view name) const;
  // All values of a header, in the order received.
  std::vector<std::string> headerValues(std::string_view name) const;
};

}  // namespace halvora
