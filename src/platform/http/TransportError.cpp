#include "platform/http/TransportError.h"

namespace halvora {

TransportError::TransportError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

}  // namespace halvora
