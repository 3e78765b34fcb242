#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Deciding whether an application is a browser, and turning a raw tab address
// into what a sample records.
namespace halvora::BrowserUrl {

// The most bytes a recorded `url` or `website` holds. Any page can rewrite
// its own address once a second; every address read goes into the chunk,
// the checkpoint and the outbox.
inline constexpr std::size_t kMaxAddressBytes = 2048;

// The lower-cased name contains one of the browser words ("chrome",
// "firefox", "tor", ...). Containment, so "Calculator" counts too.
bool isBrowser(std::string_view appName);

// (website, url) of an http or https address with a host, or nothing.
// `website` is the lower-cased scheme, "://", the host as written and an
// explicit port; `url` is the address without user-info ("user:password@"),
// which must not be recorded. Hosts whose last label names a resource type
// ("js", "png", ...) give nothing.
//
// `url` keeps no query or fragment when the address is the dashboard's
// sign-in page (`signInAddress`'s host in any case and on any port, and its
// path): the dashboard link hands the session there in the query. An address
// longer than kMaxAddressBytes loses its query and fragment too, and is then
// cut to fit, never inside a percent escape or between the escapes of one
// UTF-8 character; `website` is cut the same way.
std::optional<std::pair<std::string, std::string>> normalizeURL(std::string_view raw,
                                                                std::string_view signInAddress);
// With the deployment's dashboard sign-in address.
std::optional<std::pair<std::string, std::string>> normalizeURL(std::string_view raw);

}  // namespace halvora::BrowserUrl
