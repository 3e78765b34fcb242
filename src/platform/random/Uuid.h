#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace halvora::Uuid {

// A random (version 4) UUID as 36 upper-case characters with hyphens,
// drawn from the kernel's random source.
std::string generate();

// The version 4 UUID made of 16 random bytes (its version and variant bits
// are set here), in the same form; for callers with their own random source.
std::string fromRandomBytes(std::array<std::uint8_t, 16> bytes);

}  // namespace halvora::Uuid
