#include "tracker/window/BrowserUrl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "core/config/AppConfig.h"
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

// An absolute address taken apart: `tail` is everything after the
// authority (path, query, fragment); user-info is dropped.
struct Address {
  std::string_view scheme{};
  std::string_view host{};
  std::optional<long> port{};
  std::string_view tail{};
};

std::optional<Address> parse(std::string_view text) {
  if (!wellFormed(text)) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
  Address address{.scheme = text.substr(0, colon)};
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;  // no authority, so no host
  rest.remove_prefix(2);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  address.tail = rest.substr(authorityEnd);

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  address.host = authority;
  std::string_view portText;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) portText = after.substr(1);
  } else if (const std::size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
    address.host = authority.substr(0, portColon);
    portText = authority.substr(portColon + 1);
  }
  if (!portText.empty()) {
    if (!std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const std::size_t firstDigit = std::min(portText.find_first_not_of('0'), portText.size() - 1);
    if (portText.size() - firstDigit > 5 || std::stol(std::string(portText.substr(firstDigit))) > 65535)
      return std::nullopt;
    address.port = std::stol(std::string(portText.substr(firstDigit)));
  }
  if (address.host.empty()) return std::nullopt;
  return address;
}

// The page the dashboard link signs in on: the sign-in address's host in any
// case, on any port and by either scheme, and its path (a trailing slash
// aside, which a server may add).
bool isSignIn(const Address& address, std::string_view path, std::string_view signInAddress) {
  const std::optional<Address> signIn = parse(signInAddress);
  if (!signIn || !AsciiCase::equalIgnoringCase(address.host, signIn->host)) return false;
  const std::string_view signInPath = signIn->tail.substr(0, signIn->tail.find_first_of("?#"));
  return path == signInPath || path == std::string(signInPath) + "/";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The byte a percent escape ending just before `end` stands for, when one
// does.
std::optional<unsigned> escapedByteBefore(std::string_view text, std::size_t end) {
  if (end < 3 || text[end - 3] != '%') return std::nullopt;
  return static_cast<unsigned>(hexValue(text[end - 2]) * 16 + hexValue(text[end - 1]));
}

// Cuts a well-formed address to kMaxAddressBytes at most, on the boundary of
// a whole character: not inside a percent escape, and not between the
// escapes of one UTF-8 sequence.
void cutToFit(std::string& text) {
  if (text.size() <= kMaxAddressBytes) return;
  std::size_t end = kMaxAddressBytes;
  if (text[end - 1] == '%')
    end -= 1;
  else if (text[end - 2] == '%')
    end -= 2;
  std::size_t sequenceEnd = end;
  int continuations = 0;
  std::optional<unsigned> byte;
  while ((byte = escapedByteBefore(text, sequenceEnd)) && (*byte & 0xC0) == 0x80 && continuations < 3) {
    ++continuations;
    sequenceEnd -= 3;
  }
  if (byte && (*byte & 0xC0) == 0xC0) {
    const int length = (*byte & 0xE0) == 0xC0 ? 2 : (*byte & 0xF0) == 0xE0 ? 3 : 4;
    if (continuations + 1 < length) end = sequenceEnd - 3;
  }
  text.resize(end);
}

}  // namespace

bool isBrowser(std::string_view appName) {
  const std::string name = AsciiCase::lower(appName);
  return std::any_of(browserWords.begin(), browserWords.end(),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

std::optional<std::pair<std::string, std::string>> normalizeURL(std::string_view raw,
                                                                std::string_view signInAddress) {
  const std::optional<Address> address = parse(trim(raw));
  if (!address) return std::nullopt;
  const std::string lowerScheme = AsciiCase::lower(address->scheme);
  if (lowerScheme != "http" && lowerScheme != "https") return std::nullopt;
  if (const std::size_t dot = address->host.rfind('.'); dot != std::string_view::npos) {
    const std::string label = AsciiCase::lower(address->host.substr(dot + 1));
    if (std::find(resourceTLDs.begin(), resourceTLDs.end(), label) != resourceTLDs.end()) return std::nullopt;
  }
  const std::string hostPort =
      std::string(address->host) + (address->port ? ":" + std::to_string(*address->port) : "");
  std::string website = lowerScheme + "://" + hostPort;
  std::string url = std::string(address->scheme) + "://" + hostPort;
  const std::string_view path = address->tail.substr(0, address->tail.find_first_of("?#"));
  const bool whole = url.size() + address->tail.size() <= kMaxAddressBytes && !isSignIn(*address, path, signInAddress);
  url += whole ? address->tail : path;
  cutToFit(url);
  cutToFit(website);
  return std::pair{std::move(website), std::move(url)};
}

std::optional<std::pair<std::string, std::string>> normalizeURL(std::string_view raw) {
  return normalizeURL(raw, AppConfig::dashboardAuthURL());
}

}  // namespace halvora::BrowserUrl
