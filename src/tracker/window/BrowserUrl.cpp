#include "tracker/window/BrowserUrl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/text/AsciiCase.h"

namespace halvora::BrowserUrl {

namespace {

constexpr std::array<std::string_view, 10> browserWords = {"chrome", "chromium", "firefox", "edge",     "brave",
                                                           "opera",  "vivaldi",  "safari",  "epiphany", "tor"};
constexpr std::array<std::string_view, 15> resourceTLDs = {"png", "jpg",   "jpeg", "gif", "pdf",
                                                           "css", "js",    "ico",  "svg", "woff",
                                                           "woff2", "ttf", "eot",  "map", "webp"};

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Characters an address may carry as they are (RFC 3986); anything else must
// have been percent-encoded, or the text is not an address.
bool wellFormed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
      return false;
  }
  return true;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

bool isBrowser(std::string_view appName) {
  const std::string name = AsciiCase::lower(appName);
  return std::any_of(browserWords.begin(), browserWords.end(),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

std::optional<std::pair<std::string, std::string>> normalizeURL(std::string_view raw) {
  const std::string_view text = trim(raw);
  if (!wellFormed(text)) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;  // no authority, so no host
  rest.remove_prefix(2);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view tail = rest.substr(authorityEnd);

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view portText;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) portText = after.substr(1);
  } else if (const std::size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
    host = authority.substr(0, portColon);
    portText = authority.substr(portColon + 1);
  }
  std::optional<long> port;
  if (!portText.empty()) {
    if (!std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const std::size_t firstDigit = std::min(portText.find_first_not_of('0'), portText.size() - 1);
    if (portText.size() - firstDigit > 5 || std::stol(std::string(portText.substr(firstDigit))) > 65535)
      return std::nullopt;
    port = std::stol(std::string(portText.substr(firstDigit)));
  }
  if (host.empty()) return std::nullopt;

  const std::string lowerScheme = AsciiCase::lower(scheme);
  if (lowerScheme != "http" && lowerScheme != "https") return std::nullopt;
  if (const std::size_t dot = host.rfind('.'); dot != std::string_view::npos) {
    const std::string label = AsciiCase::lower(host.substr(dot + 1));
    if (std::find(resourceTLDs.begin(), resourceTLDs.end(), label) != resourceTLDs.end()) return std::nullopt;
  }
  const std::string hostPort = std::string(host) + (port ? ":" + std::to_string(*port) : "");
  return std::pair{lowerScheme + "://" + hostPort, std::string(scheme) + "://" + hostPort + std::string(tail)};
}

}  // namespace halvora::BrowserUrl
