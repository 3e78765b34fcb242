#include "app/shell/AppDelegate.h"

#include <QGuiApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/shell/WindowManager.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "platform/dispatch/Completion.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Spawn.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Syscalls.h"
#include "platform/fs/UserDefaults.h"
#include "platform/instance/LockFile.h"
#include "platform/instance/SingleInstance.h"

namespace halvora {
namespace {

constexpr std::uint64_t wantedDescriptorLimit = 4096;

// The first of two ends wins; the loser's end changes nothing, so a late
// finisher never touches a wait that is over.
struct Race {
  Completion<void> done;
  std::atomic<bool> finished{false};
  void finish() {
    if (!finished.exchange(true)) done.resolve();
  }
};

Task<void> runThenFinish(Task<void> work, std::shared_ptr<Race> race) {
  try {
    co_await std::move(work);
  } catch (...) {
    // The quit goes on whatever the work met.
  }
  race->finish();
}

std::string replaceLineBreaks(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

}  // namespace

AppDelegate::AppDelegate(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::optional<int> AppDelegate::applicationWillFinishLaunching(SingleInstance& instance, LockFile& supportFolder,
                                                               std::function<void()> showMainWindow) {
  const SingleInstance::Claim claim = instance.claim();
  if (!claim.primary) {
    const std::string pid = claim.runningPid ? std::to_string(*claim.runningPid) : "unknown";
    Log::warn("Another Halvora instance already running (pid " + pid + ") — focusing it and exiting.");
    return 0;
  }
  // Two copies that do not meet at the guard (started from two logins,
  // each with its own runtime folder) would otherwise both write the
  // device key, the secrets, the outboxes and the staged screenshots, each
  // assuming it is the only writer. Nothing is logged: the log is the other
  // copy's.
  const std::filesystem::path folder = supportFolder.path().parent_path();
  switch (supportFolder.take()) {
    case LockFile::Outcome::taken: break;
    case LockFile::Outcome::unavailable:
      // A file system without locks (a network home) would otherwise end
      // every start; the single-instance guard still keeps a second copy of
      // this login out.
      Log::warn("Running without the support folder's lock (" + supportFolder.error() + ")");
      break;
    case LockFile::Outcome::held: {
      const std::optional<pid_t> holder = supportFolder.holderPid();
      const std::string pid = holder ? " (pid " + std::to_string(*holder) + ")" : "";
      std::fprintf(stderr, "halvora: another copy of the agent%s is using the support folder %s\n", pid.c_str(),
                   folder.c_str());
      return EXIT_FAILURE;
    }
    case LockFile::Outcome::failed:
      std::fprintf(stderr, "halvora: cannot lock the support folder %s (%s)\n", folder.c_str(),
                   supportFolder.error().c_str());
      return EXIT_FAILURE;
  }
  // Only now is this copy the folder's one writer: what killed writers left
  // goes before anything writes there, and the log's files are its to
  // rename. A copy that hands over or is refused changed nothing there but
  // its one log line.
  AppConfig::tidySupportDirectory(folder);
  Log::setRotationEnabled(true);
  if (!instance.error().empty()) Log::warn("Single-instance socket unavailable: " + instance.error());
  instance.listen([show = std::move(showMainWindow)] { MainExecutor::post(show); });
  return std::nullopt;
}

void AppDelegate::applicationDidFinishLaunching() {
  ShellServices& services = deps_.services;
  Log::info("Halvora launched - v" + AppConfig::appVersion() + ", env " +
            std::string(AppConfig::toString(AppConfig::environment)));
  deps_.defaults.registerDefaults({{"AppleFontSmoothing", 0}});
  services.startWatchdog();
  const auto [before, after] = services.raiseDescriptorLimit(wantedDescriptorLimit);
  Log::info("File descriptor limit " + std::to_string(before) + " → " + std::to_string(after));
  services.startDescriptorWatch();
  recoverFromHangRestart();

  WindowManager& windows = deps_.windows;
  windows.activateApplication();
  deps_.main.async([&windows] {
    const std::vector<QWidget*> list = windows.windows();
    if (!list.empty()) windows.bringWindowToFront(0);
  });
  // Window tabbing has no counterpart on X11.
  for (QWidget* window : windows.windows()) WindowManager::applyChrome(*window);
  windows.watchActivations();

  services.startSyncStatus();
  services.requestNotificationAuthorization();
  alignLoginItem();
  services.reloadReminderPreferences();
}

void AppDelegate::recoverFromHangRestart() {
  ShellServices& services = deps_.services;
  const std::filesystem::path marker = services.hangMarker();
  const std::optional<std::string> text = AtomicFile::read(marker);
  if (!text) return;
  RestartEvidence evidence = services.restartEvidence();
  evidence.context.emplace_back("details", *text);
  // Left in place when it cannot go: the next start reports again, and the
  // report's throttle key keeps that rare.
  Syscalls::current().unlink(marker.c_str());
  Log::warn("Recovered from a watchdog self-restart: " + replaceLineBreaks(*text));
  services.report({.kind = "ui_hang_restart",
                   .message = "App self-restarted after a wedged main thread",
                   .context = std::move(evidence.context),
                   .throttleKey = "ui-hang-restart",
                   .attachments = std::move(evidence.attachments)});
  services.notify("Halvora restarted",
                  "Halvora stopped responding and restarted itself. Your tracked time was preserved.");
}

void AppDelegate::alignLoginItem() {
  const bool wanted = deps_.services.autoStart();
  deps_.background([services = &deps_.services, wanted] {
    if (services->loginItemEnabled() != wanted) services->setLoginItem(wanted);
  });
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() { return !deps_.services.closeToTray(); }

void AppDelegate::watchLastWindowClosed() {
  QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, [this] {
    if (applicationShouldTerminateAfterLastWindowClosed()) applicationShouldTerminate();
  });
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
  if (terminationFlushDone_) {
    deps_.exit(0);
    return TerminateReply::now;
  }
  terminationFlushDone_ = true;
  // First, so a main thread busy with the quit never looks wedged.
  deps_.services.setWatchdogTerminating();
  spawn(quitSequence());
  return TerminateReply::later;
}

Task<void> AppDelegate::quitSequence() {
  ShellServices& services = deps_.services;
  const QuitTimings& timings = deps_.timings;
  services.stopTracker();
  co_await awaitBounded(services.syncPendingForLogout(timings.syncMaxMillis, timings.syncMinHoldMillis),
                        timings.syncLimit, deps_.main);
  services.disconnectSocket();
  co_await flushKeychainBounded();
  deps_.exit(0);
}

Task<void> AppDelegate::flushKeychainBounded() {
  auto race = std::make_shared<Race>();
  // Detached and never joined: a keychain that hangs must not hold the quit.
  std::thread([services = &deps_.services, race] {
    services->flushKeychain();
    race->finish();
  }).detach();
  const TimerHandle timer = deps_.main.asyncAfter(deps_.timings.flushLimit, [race] { race->finish(); });
  co_await race->done;
  timer.cancel();
}

Task<void> AppDelegate::awaitBounded(Task<void> work, Millis limit, Executor& main) {
  auto race = std::make_shared<Race>();
  spawn(runThenFinish(std::move(work), race));
  const TimerHandle timer = main.asyncAfter(limit, [race] { race->finish(); });
  co_await race->done;
  timer.cancel();
}

}  // namespace halvora
