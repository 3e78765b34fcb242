#pragma once

#include <functional>
#include <string>

namespace halvora {

class WindowManager;

// At most one message box at a time, window-modal on the main window, with
// one "OK" button. Texts are shown as plain text: messages may come from
// the server. Main thread only.
class AppAlert {
 public:
  // True when the box was shown; false when one is already showing or
  // there is no visible, unminimised main window (the application hidden).
  // `onDismiss` runs once, after "OK", on the main thread.
  static bool present(const std::string& title, const std::string& message, std::function<void()> onDismiss,
                      WindowManager& windows);
  static bool showing() { return showing_; }

 private:
  static inline bool showing_ = false;
};

}  // namespace halvora
