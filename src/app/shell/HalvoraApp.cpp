#include "app/shell/HalvoraApp.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

#include "app/services/NoActivityAlertService.h"
#include "app/services/PreferencesStore.h"
#include "app/services/SyncStatus.h"
#include "app/shell/CrashRecorder.h"
#include "app/shell/IdlePromptWindow.h"
#include "app/shell/LaunchAtLogin.h"
#include "app/shell/ResourceBundle.h"
#include "app/shell/UncaughtExceptionHandler.h"
#include "app/shell/minitimer/MiniTimerController.h"
#include "app/shell/settings/SettingsView.h"
#include "app/state/AppState.h"
#include "app/views/kit/AppFont.h"
#include "app/views/screens/BrandImage.h"
#include "app/views/window/ContentView.h"
#include "core/config/AppConfig.h"
#include "core/report/ErrorReporter.h"
#include "core/report/SentryReporter.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/time/Clock.h"

namespace halvora {
namespace {

// Without a state the main window is empty, of the size its content will
// ask for.
QWidget* emptyWindow(int width, int height) {
  auto* window = new QWidget;
  window->resize(width, height);
  return window;
}

}  // namespace

HalvoraApp::HalvoraApp(StateFactory makeState) : makeState_(std::move(makeState)) {
  ErrorReporter::configure({});
  AppFont::setBundleLookup(ResourceBundle::module);
  BrandImage::setBundleLookup(ResourceBundle::module);
  AppFont::registerIfNeeded();
  // Every window and the About box show it; without the bundle they go
  // without.
  if (const auto icon = ResourceBundle::file("app-icon.png"))
    QApplication::setWindowIcon(QIcon(QString::fromStdString(icon->string())));
  UncaughtExceptionHandler::install({.report = ErrorReporter::report});
  SentryReporter::shared().start();
  CrashRecorder::install(AppConfig::supportDirectory());
  CrashRecorder::sendPending(AppConfig::supportDirectory(), SentryReporter::shared());

  windows_.define("main", "Halvora", [this]() -> QWidget* {
    const std::shared_ptr<AppState> state = this->state();
    if (!state) return emptyWindow(AppConfig::loginWindowWidth, AppConfig::loginWindowHeight);
    auto* root = new ContentView({.state = *state,
                                  .shell = windows_,
                                  .clock = Clock::system(),
                                  .sync = SyncStatus::shared(),
                                  .main = MainExecutor::shared()});
    root->resize(root->minimumSize());
    return root;
  });
  windows_.define("settings", WindowManager::settingsTitle, [] {
    return new SettingsView({.preferences = PreferencesStore::shared(),
                             .setLaunchAtLogin = [](bool on) { LaunchAtLogin::setEnabled(on); },
                             .reloadReminder = [] { NoActivityAlertService::shared().reloadPrefs(); },
                             .launchAtLoginAvailable = LaunchAtLogin::isAvailable()});
  });
  // The window root starts the mini timer each time it comes on screen.
  windows_.onStartMiniTimer = [this] {
    if (state_) MiniTimerController::shared().start(state_);
  };
  windows_.onShowIdlePrompt = [this] {
    if (state_) IdlePromptWindow::shared().show(*state_);
  };
  windows_.onHideIdlePrompt = [] { IdlePromptWindow::shared().hide(); };
  windows_.startSecretLinks();
}

std::shared_ptr<AppState> HalvoraApp::state() {
  if (!state_ && makeState_) {
    state_ = makeState_();
    tray_ = std::make_unique<MenuBarExtra>(MenuBarContent::Dependencies{
        .state = *state_, .preferences = PreferencesStore::shared(), .windows = windows_, .quit = [this] {
          if (quit) quit();
        }});
    MiniTimerController::shared().start(state_);
  }
  return state_;
}

void HalvoraApp::showMainWindow() {
  if (state_) {
    state_->showMainWindow();
  } else {
    windows_.showMainWindow();
  }
}

}  // namespace halvora
