#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora {

// One header line of a request or response. Lists of them keep the order
// they were given or received in, repeated names included.
struct HttpHeader {
  std::string name{};
  std::string value{};
};

// The first value of header `name` (compared ignoring ASCII case), if any.
std::optional<std::string> findHeader(const std::vector<HttpHeader>& headers,
                                      std::string_view name);

// Every value of header `name` (compared ignoring ASCII case), in order.
std::vector<std::string> findHeaders(const std::vector<HttpHeader>& headers,
                                     std::string_view name);

}  // namespace halvora
