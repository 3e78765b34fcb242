#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Deciding whether an application is a browser, and turning a raw tab address
// into what a sample records.
namespace halvora::BrowserUrl {

// The lower-cased name contains one of the browser words ("chrome",
// "firefox", "tor", ...). Containment, so "Calculator" counts too.
bool isBrowser(std::string_view appName);

// (website, url) of an http or https address with a host, or nothing.
// `website` is the lower-cased scheme, "://", the host as written and an
// explicit port; `url` is the address without user-info ("user:password@"),
// which must not be recorded. Hosts whose last label names a resource type
// ("js", "png", ...) give nothing.
std::optional<std::pair<std::string, std::string>> normalizeURL(std::string_view raw);

}  // namespace halvora::BrowserUrl
