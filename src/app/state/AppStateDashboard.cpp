// The signed-in link to the web dashboard and the platform report.
#include <algorithm>
#include <exception>
#include <string>

#include "app/state/AppState.h"
#include "app/state/ErrorDescription.h"
#include "core/api/APIClient.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "platform/crypto/Crypto.h"

namespace halvora {

void AppState::openDashboard() { start(runOpenDashboard()); }

Task<void> AppState::runOpenDashboard() {
  const std::uint64_t epoch = signInEpoch_;
  std::exception_ptr pingFailure;
  try {
    (void)co_await services_.api.getSettings();
  } catch (...) {
    pingFailure = std::current_exception();
  }
  if (pingFailure) {
    Log::warn("openDashboard: session ping failed (" + errorDescription(pingFailure) +
              ") — continuing only if still logged in");
  } else {
    Log::info("openDashboard: session ping ok");
  }
  if (sessionMovedSince(epoch)) co_return;
  const auto token = co_await services_.api.sessionToken();
  // The failed ping may have ended the session: then nothing opens.
  if (!token || sessionMovedSince(epoch)) co_return;
  // Only the token's id reaches the log, never the secret part.
  Log::info("openDashboard: handshake with token id " + APIClient::tokenId(*token).value_or("?"));
  std::string request = Crypto::base64UrlEncode("console:" + *token);
  std::reverse(request.begin(), request.end());
  const std::string base = AppConfig::dashboardAuthURL();
  services_.shell.openSecretUrl(base + (base.find('?') == std::string::npos ? "?" : "&") + "request=" + request);
}

Task<void> AppState::reportPlatformInfo() {
  if (platformInfoSent_) co_return;
  const std::uint64_t epoch = signInEpoch_;
  const auto token = co_await services_.api.sessionToken();
  if (!token || sessionMovedSince(epoch)) co_return;
  std::exception_ptr failure;
  try {
    (void)co_await services_.api.postProtected("platform-info", platformInfoBody(), true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    Log::error("platform-info failed: " + errorDescription(failure));
    co_return;
  }
  if (sessionMovedSince(epoch)) co_return;
  platformInfoSent_ = true;
  Log::info("platform-info reported (v" + AppConfig::appVersion() + ")");
}

nlohmann::json AppState::platformInfoBody() {
  PlatformFactsSeam& platform = services_.platform;
  // The peer keys on these fixed values; only the facts are this machine's.
  return {
      {"platformInfo",
       {{"platform", "darwin"},
        {"type", "Darwin"},
        {"appVersion", AppConfig::appVersion()},
        {"os",
         {{"platform", "darwin"},
          {"release", platform.osRelease()},
          {"arch", "x86_64"},
          {"hostname", platform.hostname()},
          {"cpus", platform.cpuCount()},
          {"totalmem", platform.totalMemoryBytes()}}}}},
      {"is_tracker_app", true},
  };
}

}  // namespace halvora
