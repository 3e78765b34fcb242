// The agent's entry point: the display check, the Qt application, the main
// executor, the single-instance guard with the support folder's lock, the
// application object, the services and the application state, the start-up
// and the event loop. Every way out of the loop goes through the bounded quit.
#include <cstdio>
#include <cstdlib>

#include "app/runtime/QtMainExecutor.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/HalvoraApp.h"
#include "app/shell/HalvoraApplication.h"
#include "app/shell/ProductionShellServices.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/UnplannedExit.h"
#include "app/state/AppState.h"
#include "app/wiring/ProcessServices.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/fs/RuntimeFolder.h"
#include "platform/fs/UserDefaults.h"
#include "platform/instance/LockFile.h"
#include "platform/instance/SingleInstance.h"
#include "platform/time/Clock.h"

using namespace halvora;

int main(int argc, char** argv) {
  if (const std::optional<std::string> problem = HalvoraApplication::missingDisplay()) {
    std::fprintf(stderr, "halvora: needs an X11 display (%s)\n", problem->c_str());
    return EXIT_FAILURE;
  }
  HalvoraApplication application(argc, argv);
  // The tray keeps the agent running; the delegate decides what a closed
  // last window means.
  application.setQuitOnLastWindowClosed(false);
  // Before anything posts to the main thread; never destroyed, since
  // background work may still post while the process ends.
  static QtMainExecutor* executor = new QtMainExecutor;
  MainExecutor::install(executor);

  // The guard comes before the application object, whose crash recorder
  // already opens the support folder. Neither lock is let go by a
  // destructor: threads may still write in the folder while the process
  // ends, and the kernel drops both locks together only after the last of
  // them, so a start meanwhile meets the single-instance guard as it would
  // meet a running copy, never a free guard and a held folder.
  static LockFile* supportFolder = new LockFile(AppConfig::supportDirectory() / "agent.lock");
  static SingleInstance* instance = new SingleInstance(RuntimeFolder::path());
  // Set once the application object exists; an "activate" reaches it on the
  // main thread.
  std::function<void()> showMainWindow;
  if (const std::optional<int> status = AppDelegate::applicationWillFinishLaunching(
          *instance, *supportFolder, [&showMainWindow] {
            if (showMainWindow) showMainWindow();
          })) {
    Log::waitForPendingWrites();
    return *status;
  }

  // The state stands on the production services, with the window manager
  // as its shell; both live as long as the process.
  HalvoraApp app([&app] {
    return AppState::create(ProcessServices::shared().production(app.windows()).services(),
                            UserDefaults::standard(), Clock::system());
  });
  showMainWindow = [&app] { app.showMainWindow(); };

  // Lives as long as the process: a keychain flush that outlasts the quit
  // still holds it.
  static ProductionShellServices* services = new ProductionShellServices(ProcessServices::shared().tracker());
  AppDelegate delegate({.services = *services,
                        .windows = app.windows(),
                        .defaults = UserDefaults::standard(),
                        .main = *executor,
                        .background = [](Work work) { WorkerPool::shared().post(std::move(work)); },
                        .exit = [](int code) { QCoreApplication::exit(code); }});
  app.quit = [&delegate] { delegate.applicationShouldTerminate(); };
  ProcessServices::shared().requestQuit = app.quit;
  TerminationSignals quitSignals([&delegate](int) { delegate.applicationShouldTerminate(); });

  app.windows().open("main");
  // Made before the launch starts the services' work, since it installs
  // their callbacks. Without a stored session it stays signed out.
  app.state();
  delegate.applicationDidFinishLaunching();
  delegate.watchLastWindowClosed();
  UnplannedExit::arm();
  const int status = application.exec();
  UnplannedExit::disarm();
  Log::waitForPendingWrites();
  return status;
}
