#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Build-time configuration: outside addresses (deployment settings), the
// version text, the support folder and the default intervals and limits.
namespace halvora::AppConfig {

enum class Environment { development, staging, production };

std::string_view toString(Environment environment);

inline constexpr Environment environment = Environment::production;
inline constexpr bool isProduction = environment == Environment::production;
inline constexpr bool isStaging = environment == Environment::staging;
inline constexpr bool isDevelopment = environment == Environment::development;

inline constexpr double imageQuality = 0.7;
inline constexpr int maxScreenshotIntervalSeconds = 300;
inline constexpr int minScreenshotIntervalSeconds = 300;
inline constexpr int screenshotBacklogMax = 40;
inline constexpr int notWorkingAlertSeconds = 60;
inline constexpr int loginWindowHeight = 660;
inline constexpr int loginWindowWidth = 450;
inline constexpr int collapsedWidth = 482;
inline constexpr int expandedWidth = 1200;
inline constexpr int sidebarBreakpoint = 482;
inline constexpr int minHeight = 530;
inline constexpr int chunkFlushIntervalSeconds = 600;
inline constexpr int secondsPerBucket = 60;
inline constexpr int idleThresholdSeconds = 180;
inline constexpr int tokenRefreshIntervalSeconds = 1800;

inline constexpr std::string_view socketPath = "/halv-socket/socket.io";

// "https://" + API host + "/api": the base of every REST path.
std::string baseURL();
// "https://" + API host.
std::string baseDomain();
// "https://" + dashboard host: the web dashboard's own pages (password reset).
std::string dashboardBaseURL();
// "https://" + dashboard host + "/auth".
std::string dashboardAuthURL();
// "https://" + live-channel host.
std::string socketURL();
// "https://" + update host + the configured feed path ("/update/mac-zelt"
// unless the deployment names another).
std::optional<std::string> updateFeedURL();
// The rule behind updateFeedURL(): the path gets its leading slash and loses
// any trailing ones, so the feed's files can be appended with one slash.
std::string updateFeedURLFrom(std::string_view host, std::string_view path);

// The PEM file of the extra certificate authority the build trusts (a local
// stand-in server's); nothing in a normal build.
std::optional<std::string> trustedCaFile();

// The version the build was given, or "2.0.8" when it was given none.
std::string appVersion();
// The rule behind appVersion(): a configured text is used unchanged, an
// absent or empty one falls back to "2.0.8".
std::string appVersionFrom(std::optional<std::string_view> configured);

// $XDG_DATA_HOME/Halvora (default ~/.local/share/Halvora), below which every
// persistent file lives. Created on every read, so a folder removed while the
// agent runs comes back at the next read; a folder that cannot be created
// still yields its path and each writer meets its own error. Nothing in it
// is changed: a start reads it before it knows whether another copy of the
// agent is writing there.
std::filesystem::path supportDirectory();

// The start's tidying of `folder`, the support folder, by the copy that
// holds its lock, before anything else writes there: folders an earlier
// version made 0755 are closed to others, and temporary files of writes a
// crash or kill cut short are removed (a live write's would go too).
void tidySupportDirectory(const std::filesystem::path& folder);

}  // namespace halvora::AppConfig
