#include "platform/http/HttpHeader.h"

#include <algorithm>

namespace halvora {
namespace {

// Header names are ASCII; folding by hand keeps the comparison independent of
// the process locale.
bool sameName(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

std::optional<std::string> findHeader(const std::vector<HttpHeader>& headers,
                                      std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (sameName(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::vector<std::string> findHeaders(const std::vector<HttpHeader>& headers,
                                     std::string_view name) {
  std::vector<std::string> values;
  for (const HttpHeader& header : headers) {
    if (sameName(header.name, name)) values.push_back(header.value);
  }
  return values;
}

}  // namespace halvora
