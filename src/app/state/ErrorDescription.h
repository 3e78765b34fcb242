#pragma once

#include <exception>
#include <string>

namespace halvora {

// The text a failed call is logged with: the exception's what() (APIError,
// TransportError and JsonError never carry secrets), or "unknown error".
std::string errorDescription(std::exception_ptr error);

}  // namespace halvora
