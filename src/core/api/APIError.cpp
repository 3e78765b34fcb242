#include "core/api/APIError.h"

#include <utility>

namespace halvora {

APIError::APIError(Kind kind, int status, std::optional<std::string> body, const std::string& what)
    : std::runtime_error(what), kind_(kind), status_(status), body_(std::move(body)) {}

APIError APIError::http(int status, std::optional<std::string> body) {
  return APIError(Kind::http, status, std::move(body), "HTTP " + std::to_string(status));
}

APIError APIError::noSession() { return APIError(Kind::noSession, 0, std::nullopt, "no session"); }

APIError APIError::sessionChanged() {
  return APIError(Kind::sessionChanged, 0, std::nullopt, "the session changed");
}

APIError APIError::decode() { return APIError(Kind::decode, 0, std::nullopt, "no session in the reply"); }

bool APIError::isRefusal() const noexcept {
  return kind_ == Kind::noSession || (kind_ == Kind::http && (status_ == 401 || status_ == 403));
}

}  // namespace halvora
