#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/state/ShellSeam.h"

namespace halvora {

class SecretLinkOpener;
class SerialQueue;

// The application's windows, opened by identifier: "main" (the main window,
// title "Halvora") and "settings" ("Halvora Settings"). A window's
// objectName is its identifier. Also the desktop side of the application
// state's shell seam: hiding and showing the application, the window list,
// bringing a window to the front. Main thread only.
class WindowManager final : public QObject, public ShellSeam {
 public:
  using Factory = std::function<QWidget*()>;

  static constexpr const char* settingsTitle = "Halvora Settings";
  // The frame change's animation, a child of the window while it runs.
  static constexpr const char* frameAnimationName = "frameAnimation";
  static constexpr int frameAnimationMs = 220;

  WindowManager();
  ~WindowManager() override;

  // How to make the window of `identifier` and its title.
  void define(const std::string& identifier, const QString& title, Factory factory);
  // Shows the window of `identifier`, making it first when it does not
  // exist, and brings it to the front. Nothing for an unknown identifier.
  QWidget* open(const std::string& identifier);
  // Every window this manager made, in the order made.
  std::vector<QWidget*> windows() const;

  // The window's chrome, applied again each time a window becomes active:
  // the main window frameless on white, the settings window with a title
  // bar and only a close button. Tool and popup windows are left alone.
  // Applying it again changes nothing.
  static void applyChrome(QWidget& window);
  // From now on chrome follows every activation of a top-level window,
  // queued to the next turn of the event loop.
  void watchActivations();

  // Hides the main and settings windows, remembering which were shown
  // (panels such as the mini timer and the idle prompt stay); unhide()
  // shows those again.
  void hideApp();
  void unhide();
  bool isHidden() const { return hidden_; }
  // The first visible, unminimised window whose identifier begins with
  // "main"; none while the application is hidden.
  QWidget* mainWindow() const;
  // unhide, the main window made or raised, the application activated.
  void showMainWindow();

  // Set by the idle prompt when it exists.
  std::function<void()> onShowIdlePrompt;
  std::function<void()> onHideIdlePrompt;
  // Set by the mini timer when it exists.
  std::function<void()> onStartMiniTimer;

  // ShellSeam
  void showIdlePrompt() override;
  void hideIdlePrompt() override;
  void unhideApplication() override;
  void activateApplication() override;
  std::vector<std::optional<std::string>> windowIdentifiers() override;
  void bringWindowToFront(std::size_t index) override;
  void openWindow(const std::string& id) override;
  // The key window is the application's active window.
  void miniaturizeKeyWindow() override;
  void closeKeyWindow() override;
  bool openUrl(const std::string& url) override;
  // Hands the address to the secret-link opener (see SecretLinkOpener) and
  // returns: true for any web address. Whether it opened is known later, on
  // the main thread, where a failure is logged.
  bool openSecretUrl(const std::string& url) override;
  // Makes the secret-link opener, which first removes the pages a killed
  // run left; at the start, so they go then, not at the first link.
  void startSecretLinks();
  std::optional<std::size_t> frontWindow() override;
  WindowFrame windowFrame(std::size_t index) override;
  std::optional<WindowFrame> visibleScreenFrame(std::optional<std::size_t> window) override;
  // Animates the geometry over 0.22 s; a later frame replaces a running
  // change. The desktop's own maximised state is never used, so putting
  // the remembered frame back returns exactly to it.
  void setWindowFrame(std::size_t index, const WindowFrame& frame) override;
  bool presentAlert(const std::string& title, const std::string& message, std::function<void()> onDismiss) override;
  void startMiniTimer() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Definition {
    QString title;
    Factory factory;
  };

  static void raise(QWidget& window);

  std::map<std::string, Definition> definitions_;
  std::vector<QPointer<QWidget>> windows_;
  std::vector<QPointer<QWidget>> hiddenWindows_;
  bool hidden_ = false;
  bool watching_ = false;
  // Made at the start or the first secret link; the opener goes first.
  std::unique_ptr<SerialQueue> linkQueue_;
  std::unique_ptr<SecretLinkOpener> secretLinks_;
};

}  // namespace halvora
