#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/update/UpdateManifest.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Task.h"

namespace halvora {

class HttpClient;

// Keeps the installed agent current: reads the feed's manifest, and when it
// offers a newer version downloads the archive over https, verifies its
// size and SHA-256, unpacks it into a private folder, tells the user, hands
// the swap to the installer program and asks the application to quit.
// checkNow() runs on the main executor; every blocking step runs on the
// worker pool.
class UpdateService {
 public:
  struct Dependencies {
    HttpClient& http;
    // Where checkNow() resumes and the callbacks and the quit request run.
    Executor& main;
    // The application's quit (AppDelegate::applicationShouldTerminate).
    std::function<void()> requestQuit;
    // The feed base used when QRN_UPDATE_FEED_URL is absent or empty.
    std::optional<std::string> builtInFeed;
    // The running program; its installation is found two levels above it.
    std::filesystem::path executable;
    // The work folders go below <cacheHome>/Halvora.
    std::filesystem::path cacheHome;
    // A certificate file to trust besides the system's (tests).
    std::optional<std::string> extraCaFile{};
    // The pause between the installing text and the installer's start.
    Millis installDelay{3000};
    // A download is abandoned once no byte has arrived for this long.
    Millis stallLimit{60000};
    // How long the installer waits for this process to end before killing it.
    Millis installerWaitLimit{30000};
    // Starts the installer detached, handing over the descriptor (the
    // process's own pidfd). ChildProcess::startDetached in the app.
    std::function<bool(const std::vector<std::string>& argv, int handOver)> startInstaller;
  };

  // The production collaborators: the shared HTTP client, this program's
  // path, the XDG cache folder, the built-in feed and the real launcher.
  static Dependencies defaults(Executor& main, std::function<void()> requestQuit);

  explicit UpdateService(Dependencies dependencies);

  // Set once by the owner; called on the main executor.
  std::function<void(const std::string&)> onInstalling;
  std::function<void(const std::string&)> onError;

  // The whole check: resolve the feed, fetch the manifest, compare, and when
  // newer download, verify, unpack, install and quit. Never throws.
  Task<void> checkNow();

  bool busy() const { return busy_.load(); }

  // The feed base: QRN_UPDATE_FEED_URL when set and not empty, blanks at
  // both ends and one trailing "/" removed, else the built-in one.
  std::optional<std::string> resolveFeedURL() const;
  // The installed marker's version, else the built-in one.
  std::string currentVersion() const;
  // Positive when `a` is newer than `b`, 0 when equal, negative when older.
  static int compareVersions(std::string_view a, std::string_view b);
  // The archive's file name in the work folder: the last component of
  // "path" when it is a plain file name other than the work files, else
  // "Halvora-update.zip".
  static std::string archiveFileName(const std::optional<std::string>& path);

 private:
  Task<void> downloadAndInstall(std::string feed, UpdateManifest manifest);
  void installAndRelaunch(const std::filesystem::path& bundle, const std::filesystem::path& workFolder);
  void reportError(const std::string& text);

  Dependencies deps_;
  std::atomic<bool> busy_{false};
};

}  // namespace halvora
