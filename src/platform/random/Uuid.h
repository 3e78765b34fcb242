#pragma once

#include <string>

namespace halvora::Uuid {

// A random (version 4) UUID as 36 upper-case characters with hyphens,
// drawn from the kernel's random source.
std::string generate();

}  // namespace halvora::Uuid
