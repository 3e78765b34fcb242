#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/QuitTimings.h"
#include "app/shell/ShellServices.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Task.h"

namespace halvora {

class LockFile;
class SingleInstance;
class UserDefaults;
class WindowManager;

// The process-level life of the application: the single-instance guard, the
// start-up once the event loop is about to run, the last-window rule and
// the one bounded quit every quit path goes through. Main thread only.
class AppDelegate final : public QObject {
 public:
  struct Dependencies {
    ShellServices& services;
    WindowManager& windows;
    UserDefaults& defaults;
    Executor& main;
    // Where the login-item alignment runs (the worker pool in the app).
    std::function<void(Work)> background;
    QuitTimings timings{};
    // Ends the event loop (QCoreApplication::exit in the app).
    std::function<void(int)> exit;
  };

  enum class TerminateReply { now, later };

  explicit AppDelegate(Dependencies dependencies);

  // The guard, before anything of the support folder is opened. When
  // another copy of the agent holds `instance`'s folder, it is logged and
  // asked to show itself, and the answer is 0. Otherwise this copy takes
  // `supportFolder`, the lock of its support folder: where another copy out
  // of reach (another runtime folder) holds it, or it cannot be opened, one
  // line on standard error says so and the answer is 1. Either answer is
  // the status this process must end with, before any window, and nothing
  // in the support folder was removed, moved or rewritten but the one log
  // line. Nothing for the one copy, which has then tidied its support
  // folder and taken over the log's rotation; a file system that locks
  // nothing lets it run on with one warning. "activate" messages then run
  // `showMainWindow` on the main thread.
  static std::optional<int> applicationWillFinishLaunching(SingleInstance& instance, LockFile& supportFolder,
                                                           std::function<void()> showMainWindow);

  // The start-up sequence, once, in its fixed order.
  void applicationDidFinishLaunching();

  // Whether closing the last window quits: not while the agent stays in the
  // tray. Read at each call.
  bool applicationShouldTerminateAfterLastWindowClosed();
  // From now on the last window closing runs the quit when the rule says so.
  void watchLastWindowClosed();

  // The bounded quit. The first request starts it and answers "later": the
  // timer stops, the upload gets up to timings.syncLimit, the live channel
  // closes, the keychain gets up to timings.flushLimit, then the loop ends
  // with status 0. A request while it runs ends the loop at once.
  TerminateReply applicationShouldTerminate();

  bool terminationFlushDone() const { return terminationFlushDone_; }

  // Waits for `work` or for `limit`, whichever comes first. The work is
  // never cancelled: past the limit it goes on in the background.
  static Task<void> awaitBounded(Task<void> work, Millis limit, Executor& main);

 private:
  void recoverFromHangRestart();
  void alignLoginItem();
  Task<void> quitSequence();
  Task<void> flushKeychainBounded();

  Dependencies deps_;
  bool terminationFlushDone_ = false;
};

}  // namespace halvora
