#include "core/api/RequestTarget.h"

#include "platform/text/PercentEncoding.h"

namespace halvora {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

// The path part of an absolute URL ("https://host:port/api" -> "/api").
std::string_view urlPath(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t slash = url.find('/', authority);
  if (slash == std::string_view::npos) return {};
  std::string_view path = url.substr(slash);
  return path.substr(0, path.find_first_of("?#"));
}

std::string_view withoutTrailingSlash(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

RequestTarget RequestTarget::make(std::string_view baseUrl, std::string_view path,
                                  const std::optional<std::string>& query) {
  const std::string_view base = withoutTrailingSlash(baseUrl);
  RequestTarget target;
  target.url = std::string(base) + "/" + PercentEncoding::encodePath(path);
  target.proofPath = percentDecode(withoutTrailingSlash(urlPath(base))) + "/" + std::string(path);
  if (query && !query->empty()) {
    target.url += "?" + *query;
    target.proofPath += "?" + *query;
  }
  return target;
}

}  // namespace halvora
