#include "core/config/AppConfig.h"

#include "HalvoraSettings.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/TemporarySibling.h"
#include "platform/fs/XdgPaths.h"

namespace halvora::AppConfig {
namespace {

std::string https(std::string_view host, std::string_view path = {}) {
  std::string url("https://");
  url.append(host);
  url.append(path);
  return url;
}

}  // namespace

std::string_view toString(Environment environment) {
  switch (environment) {
    case Environment::development: return "development";
    case Environment::staging: return "staging";
    case Environment::production: return "production";
  }
  return "production";
}

std::string baseURL() { return https(settings::kApiHost, "/api"); }
std::string baseDomain() { return https(settings::kApiHost); }
std::string dashboardBaseURL() { return https(settings::kDashboardHost); }
std::string dashboardAuthURL() { return https(settings::kDashboardHost, "/auth"); }
std::string socketURL() { return https(settings::kSocketHost); }
std::optional<std::string> updateFeedURL() {
  return updateFeedURLFrom(settings::kUpdateHost, settings::kUpdateFeedPath);
}

std::string updateFeedURLFrom(std::string_view host, std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return https(host, "/" + std::string(path));
}

std::optional<std::string> trustedCaFile() {
  const std::string_view file = settings::kTrustedCaFile;
  if (file.empty()) return std::nullopt;
  return std::string(file);
}

std::string appVersionFrom(std::optional<std::string_view> configured) {
  if (!configured || configured->empty()) return "2.0.8";
  return std::string(*configured);
}

std::string appVersion() { return appVersionFrom(std::string_view(settings::kVersion)); }

std::filesystem::path supportDirectory() {
  std::filesystem::path folder = XdgPaths::dataHome() / "Halvora";
  PrivateFolder::create(folder);
  return folder;
}

void tidySupportDirectory(const std::filesystem::path& folder) {
  PrivateFolder::tighten(folder);
  TemporarySibling::removeLeftovers(folder);
}

}  // namespace halvora::AppConfig
