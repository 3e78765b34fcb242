#include "platform/http/HttpResponse.h"

namespace halvora {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return findHeader(headers, name);
}

std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
  return findHeaders(headers, name);
}

}  // namespace halvora
