#pragma once

#include <string>
#include <string_view>

// Case folding of the ASCII letters only, whatever the process locale says:
// for protocol words (header names, HTTP methods, status words, hex ids).
// Every other byte, UTF-8 sequences included, is kept as it is.
namespace halvora::AsciiCase {

std::string lower(std::string_view text);
std::string upper(std::string_view text);
// Equal once both are lower-cased.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace halvora::AsciiCase
