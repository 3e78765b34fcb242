#pragma once

#include <string>
#include <string_view>

// Percent-encoding of URL parts (RFC 3986), whatever the process locale says.
namespace halvora::PercentEncoding {

// `path` as a URL's path: every byte a path may not hold as it stands becomes
// "%XX" (upper-case hex); the unreserved characters, the sub-delimiters, ":",
// "@" and "/" (which stays a separator) are kept. So a REST path keeps the
// bytes the server and the device proof expect, and a file's path read back
// from its file:// URL is the same bytes.
std::string encodePath(std::string_view path);

}  // namespace halvora::PercentEncoding
