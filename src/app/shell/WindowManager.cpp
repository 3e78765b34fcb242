#include "app/shell/WindowManager.h"

#include "app/shell/AppAlert.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "core/log/Log.h"
#include "platform/desktop/SecretLinkOpener.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/fs/RuntimeFolder.h"

namespace halvora {
namespace {

// Qt adds the system menu to a window with a close button by itself.
constexpr Qt::WindowFlags settingsFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
constexpr Qt::WindowFlags plainFlags = Qt::Window | Qt::FramelessWindowHint;

// Web addresses only: any other scheme would hand an address from the
// server or a setting to whatever desktop handler claims it.
std::optional<QUrl> webAddress(const std::string& url) {
  QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme();
  if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return std::nullopt;
  return address;
}

bool isSettingsWindow(const QWidget& window) {
  if (window.objectName().startsWith("settings")) return true;
  return window.windowTitle() == WindowManager::settingsTitle;
}

}  // namespace

WindowManager::WindowManager() = default;

WindowManager::~WindowManager() {
  for (const QPointer<QWidget>& window : windows_) delete window.data();
}

void WindowManager::define(const std::string& identifier, const QString& title, Factory factory) {
  definitions_[identifier] = {title, std::move(factory)};
}

QWidget* WindowManager::open(const std::string& identifier) {
  const QString name = QString::fromStdString(identifier);
  for (const QPointer<QWidget>& window : windows_) {
    if (window && window->objectName() == name) {
      raise(*window);
      return window;
    }
  }
  const auto definition = definitions_.find(identifier);
  if (definition == definitions_.end()) return nullptr;
  QWidget* window = definition->second.factory();
  window->setObjectName(name);
  window->setWindowTitle(definition->second.title);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  windows_.emplace_back(window);
  applyChrome(*window);
  raise(*window);
  return window;
}

std::vector<QWidget*> WindowManager::windows() const {
  std::vector<QWidget*> list;
  for (const QPointer<QWidget>& window : windows_)
    if (window) list.push_back(window);
  return list;
}

void WindowManager::applyChrome(QWidget& window) {
  // Dialogs, tool windows (mini timer) and popups keep their own look.
  if (!window.isWindow() || window.windowType() != Qt::Window) return;
  const bool settings = isSettingsWindow(window);
  const Qt::WindowFlags wanted = settings ? settingsFlags : plainFlags;
  if (window.windowFlags() != wanted) {
    // New flags recreate the native window, which hides it.
    const bool wasVisible = window.isVisible();
    window.setWindowFlags(wanted);
    if (wasVisible) window.show();
  }
  if (!settings && window.objectName().startsWith("main")) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
  }
}

void WindowManager::watchActivations() {
  if (watching_) return;
  watching_ = true;
  qApp->installEventFilter(this);
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow()) {
      // Never inside the activation's own delivery.
      QTimer::singleShot(0, this, [window = QPointer<QWidget>(widget)] {
        if (window) applyChrome(*window);
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

void WindowManager::hideApp() {
  if (hidden_) return;
  hidden_ = true;
  hiddenWindows_.clear();
  for (const QPointer<QWidget>& window : windows_) {
    if (window && window->isVisible()) {
      hiddenWindows_.push_back(window);
      window->hide();
    }
  }
}

void WindowManager::unhide() {
  if (!hidden_) return;
  hidden_ = false;
  for (const QPointer<QWidget>& window : hiddenWindows_)
    if (window) window->show();
  hiddenWindows_.clear();
}

QWidget* WindowManager::mainWindow() const {
  if (hidden_) return nullptr;
  for (const QPointer<QWidget>& window : windows_) {
    if (window && window->objectName().startsWith("main") && window->isVisible() && !window->isMinimized())
      return window;
  }
  return nullptr;
}

void WindowManager::showMainWindow() {
  unhide();
  open("main");
  activateApplication();
}

void WindowManager::raise(QWidget& window) {
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
}

void WindowManager::showIdlePrompt() {
  if (onShowIdlePrompt) onShowIdlePrompt();
}

void WindowManager::hideIdlePrompt() {
  if (onHideIdlePrompt) onHideIdlePrompt();
}

void WindowManager::unhideApplication() { unhide(); }

void WindowManager::activateApplication() {
  if (QWidget* window = mainWindow()) window->activateWindow();
}

std::vector<std::optional<std::string>> WindowManager::windowIdentifiers() {
  std::vector<std::optional<std::string>> identifiers;
  for (QWidget* window : windows()) {
    const std::string name = window->objectName().toStdString();
    identifiers.push_back(name.empty() ? std::nullopt : std::optional(name));
  }
  return identifiers;
}

void WindowManager::bringWindowToFront(std::size_t index) {
  const std::vector<QWidget*> list = windows();
  if (index < list.size()) raise(*list[index]);
}

void WindowManager::openWindow(const std::string& id) { open(id); }

void WindowManager::miniaturizeKeyWindow() {
  if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
}

// As the title bar's close button would: the window may refuse.
void WindowManager::closeKeyWindow() {
  if (QWidget* window = QApplication::activeWindow()) window->close();
}

bool WindowManager::openUrl(const std::string& url) {
  const std::optional<QUrl> address = webAddress(url);
  if (!address) return false;
  QDesktopServices::openUrl(*address);
  return true;
}

void WindowManager::startSecretLinks() {
  if (secretLinks_) return;
  linkQueue_ = std::make_unique<SerialQueue>("com.halvora.app.links");
  secretLinks_ = std::make_unique<SecretLinkOpener>(SecretLinkOpener::Dependencies{
      .main = MainExecutor::shared(),
      .work = *linkQueue_,
      .folder = RuntimeFolder::path() / "com.halvora.app.links",
      .opener = [](const std::filesystem::path& page) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
      }});
}

bool WindowManager::openSecretUrl(const std::string& url) {
  if (!webAddress(url)) return false;
  startSecretLinks();
  secretLinks_->open(url, [](bool opened, std::error_code failure) {
    if (opened) return;
    Log::warn("openSecretUrl: nothing opened" + (failure ? " (cannot write its page: " + failure.message() + ")" : ""));
  });
  return true;
}

std::optional<std::size_t> WindowManager::frontWindow() {
  const std::vector<QWidget*> list = windows();
  const auto indexOf = [&](const QWidget* window) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] == window) return i;
    }
    return std::nullopt;
  };
  if (QWidget* active = QApplication::activeWindow()) {
    if (auto index = indexOf(active)) return index;
  }
  if (auto index = indexOf(mainWindow())) return index;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i]->isVisible()) return i;
  }
  return std::nullopt;
}

WindowFrame WindowManager::windowFrame(std::size_t index) {
  const QRect frame = windows().at(index)->geometry();
  return WindowFrame{.x = double(frame.x()), .y = double(frame.y()), .width = double(frame.width()),
                     .height = double(frame.height())};
}

std::optional<WindowFrame> WindowManager::visibleScreenFrame(std::optional<std::size_t> window) {
  const std::vector<QWidget*> list = windows();
  QScreen* screen = window && *window < list.size() ? list[*window]->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect visible = screen->availableGeometry();
  return WindowFrame{.x = double(visible.x()), .y = double(visible.y()), .width = double(visible.width()),
                     .height = double(visible.height())};
}

void WindowManager::setWindowFrame(std::size_t index, const WindowFrame& frame) {
  const std::vector<QWidget*> list = windows();
  if (index >= list.size()) return;
  QWidget* window = list[index];
  // Two changes at once would pull the window two ways.
  for (auto* running : window->findChildren<QPropertyAnimation*>(frameAnimationName, Qt::FindDirectChildrenOnly))
    delete running;
  auto* animation = new QPropertyAnimation(window, "geometry", window);
  animation->setObjectName(frameAnimationName);
  animation->setDuration(frameAnimationMs);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  animation->setEndValue(QRect(qRound(frame.x), qRound(frame.y), qRound(frame.width), qRound(frame.height)));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool WindowManager::presentAlert(const std::string& title, const std::string& message,
                                 std::function<void()> onDismiss) {
  return AppAlert::present(title, message, std::move(onDismiss), *this);
}

void WindowManager::startMiniTimer() {
  if (onStartMiniTimer) onStartMiniTimer();
}

}  // namespace halvora
