#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/http/HttpClient.h"

namespace halvora {

// HttpClient over libcurl. Each exchange uses its own easy handle, so calls
// share no state. Certificate and host name verification are always on, only
// http and https URLs are accepted, redirects are returned rather than
// followed, and a response larger than the cap is abandoned.
class CurlHttpClient final : public HttpClient {
 public:
  static constexpr std::size_t kDefaultMaxResponseBytes = 32 * 1024 * 1024;

  // `maxResponseBytes` caps status line, headers and body together.
  // `trustedCaFile`: a PEM file of authorities trusted besides the system's
  // roots for every request that names none of its own (extraCaFile).
  explicit CurlHttpClient(std::size_t maxResponseBytes = kDefaultMaxResponseBytes,
                          std::optional<std::string> trustedCaFile = std::nullopt);

  // The process-wide client, created on first use and never destroyed; it
  // trusts the deployment's extra authority when the build names one.
  static CurlHttpClient& shared();

  HttpResponse send(const HttpRequest& request) override;

 private:
  std::size_t maxResponseBytes_;
  std::optional<std::string> trustedCaFile_;
};

}  // namespace halvora
