#pragma once

#include <functional>
#include <memory>

#include "app/shell/WindowManager.h"
#include "app/shell/tray/MenuBarExtra.h"

namespace halvora {

class AppState;

// The application object: the fonts, the handling of uncaught exceptions
// and fatal signals, the error-tracking sender, the two windows ("main",
// "Halvora"; "settings", "Halvora Settings") and the one application state,
// made on first use. Make it on the main thread once the Qt application
// object and the main executor exist.
class HalvoraApp {
 public:
  using StateFactory = std::function<std::shared_ptr<AppState>()>;

  // `makeState` builds the state over the production services; without it
  // there is no state (the windows then work on their own).
  explicit HalvoraApp(StateFactory makeState = {});

  // The state, made by the first call; null without a factory. Making it
  // also puts up the tray item and starts the mini timer.
  std::shared_ptr<AppState> state();
  WindowManager& windows() { return windows_; }
  // The state's showMainWindow() once it exists, else the window manager's.
  void showMainWindow();
  // The bounded quit, for the tray's "Quit Halvora".
  std::function<void()> quit;

 private:
  StateFactory makeState_;
  std::shared_ptr<AppState> state_;
  WindowManager windows_;
  std::unique_ptr<MenuBarExtra> tray_;
};

}  // namespace halvora
