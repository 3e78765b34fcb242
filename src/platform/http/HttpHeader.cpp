#include "platform/http/HttpHeader.h"

#include "platform/text/AsciiCase.h"

namespace halvora {
std::optional<std::string> findHeader(const std::vector<HttpHeader>& headers,
                                      std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (AsciiCase::equalIgnoringCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::vector<std::string> findHeaders(const std::vector<HttpHeader>& headers,
                                     std::string_view name) {
  std::vector<std::string> values;
  for (const HttpHeader& header : headers) {
    if (AsciiCase::equalIgnoringCase(header.name, name)) values.push_back(header.value);
  }
  return values;
}

}  // namespace halvora
