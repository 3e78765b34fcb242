#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/WindowFrame.h"

namespace halvora {

// The application shell and the desktop as the application state uses them.
// Main thread only.
class ShellSeam {
 public:
  virtual ~ShellSeam() = default;

  // The full-screen idle prompt (the shell hands it this state); both are
  // harmless when already in that state.
  virtual void showIdlePrompt() = 0;
  virtual void hideIdlePrompt() = 0;

  virtual void unhideApplication() = 0;
  virtual void activateApplication() = 0;
  // The application's windows in their order, each by its identifier
  // (nothing for a window without one).
  virtual std::vector<std::optional<std::string>> windowIdentifiers() = 0;
  virtual void bringWindowToFront(std::size_t index) = 0;
  // Opens the window with this identifier ("settings"), or brings it to
  // the front when it is already open.
  virtual void openWindow(const std::string& id) = 0;
  // The key window (the active window), as its title-bar buttons would;
  // nothing when the application has none.
  virtual void miniaturizeKeyWindow() = 0;
  virtual void closeKeyWindow() = 0;

  // Opens an http or https address in the desktop's default handler;
  // false, opening nothing, for one that does not parse or has another
  // scheme.
  virtual bool openUrl(const std::string& url) = 0;
  // As openUrl, for an address that carries a secret: the browser is handed
  // a private page that forwards to it, so the address itself is on no
  // process's command line. True once the address is handed on: a page
  // that cannot be written is logged when the attempt ends.
  virtual bool openSecretUrl(const std::string& url) = 0;

  // The window the maximise control acts on: the key window, else the main
  // window, else the first visible one, as an index into the window list;
  // nothing when there is none.
  virtual std::optional<std::size_t> frontWindow() = 0;
  virtual WindowFrame windowFrame(std::size_t index) = 0;
  // The visible area (without panels) of that window's screen, else of the
  // primary screen; nothing when no screen is known.
  virtual std::optional<WindowFrame> visibleScreenFrame(std::optional<std::size_t> window) = 0;
  // Moves and resizes the window, animated.
  virtual void setWindowFrame(std::size_t index, const WindowFrame& frame) = 0;

  // The one alert box with an "OK" button on the main window; false when
  // nothing could be shown (one is already up, the application is hidden,
  // no main window is on screen). `onDismiss` runs once, after "OK".
  virtual bool presentAlert(const std::string& title, const std::string& message,
                            std::function<void()> onDismiss) = 0;
  // Attaches the mini timer to this application's state; later calls do
  // nothing while it is attached.
  virtual void startMiniTimer() = 0;
};

}  // namespace halvora
