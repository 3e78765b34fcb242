#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Whole numbers written as text by outside parties (server ids in strings).
namespace halvora::DecimalText {

// An optional sign, then ASCII digits only, within the 64-bit signed range;
// absent for anything else (blanks, fractions, other scripts' digits).
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace halvora::DecimalText
