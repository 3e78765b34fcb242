#include "app/shell/IdlePromptWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "app/shell/minitimer/X11PanelHints.h"
#include "app/state/AppState.h"
#include "app/views/idle/IdleCardView.h"
#include "app/views/idle/IdleScreenOverlay.h"
#include "platform/dispatch/MainExecutor.h"

namespace halvora {

IdlePromptWindow& IdlePromptWindow::shared() {
  static IdlePromptWindow* instance = new IdlePromptWindow({.main = MainExecutor::shared()});
  return *instance;
}

IdlePromptWindow::IdlePromptWindow(Dependencies dependencies) : deps_(std::move(dependencies)) {}

IdlePromptWindow::~IdlePromptWindow() {
  reminder_.cancel();
  dropScreenWatch();
}

QList<QScreen*> IdlePromptWindow::defaultScreens() { return QGuiApplication::screens(); }

std::vector<IdleScreenOverlay*> IdlePromptWindow::panels() const {
  std::vector<IdleScreenOverlay*> list;
  for (const auto& panel : panels_) list.push_back(panel.get());
  return list;
}

void IdlePromptWindow::show(AppState& state) {
  state_ = state.weak_from_this();
  if (!panels_.empty()) return;
  if (hidden_) decided_ = false;
  hidden_ = false;
  buildPanels(state);
  watchScreens();
  AppServices& services = state.services();
  services.services.notify("Tracking paused",
                           "No activity for " + AppState::idleDurationPhrase(services.tracker.idleThreshold()) +
                               ". Choose Continue Tracking in Halvora to keep the timer running.",
                           std::nullopt);
  reminder_.cancel();
  reminder_ = deps_.main.repeating(deps_.reminderPeriod, deps_.reminderPeriod, [this] { remind(); });
}

void IdlePromptWindow::hide() {
  reminder_.cancel();
  reminder_ = {};
  dropScreenWatch();
  tearDownPanels();
  hidden_ = true;
}

void IdlePromptWindow::remind() {
  const std::shared_ptr<AppState> state = state_.lock();
  if (!state || !state->isIdle()) return;
  state->services().services.notify("Timer still paused",
                                    "Halvora has been paused for " +
                                        AppState::idleDurationPhrase(state->idleClock().seconds()) +
                                        ". Open Halvora to continue tracking.",
                                    std::nullopt);
}

void IdlePromptWindow::buildPanels(AppState& state) {
  const bool compositing = QGuiApplication::platformName() != QStringLiteral("xcb") || X11PanelHints::compositing();
  for (QScreen* screen : deps_.screens()) {
    auto panel = std::make_unique<IdleScreenOverlay>(state, [this] { return claimDecision(); });
    // A tool window keeps its flags through the main window's chrome rules
    // and stays out of the task bar and the window cycle.
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setObjectName(QStringLiteral("idlePanel"));
    if (decided_) panel->card()->disableButtons();
    panel->winId();
    panel->windowHandle()->setScreen(screen);
    // The whole screen, panels and bars included, not only its free area.
    panel->setGeometry(screen->geometry());
    // Without a compositor only the card shows, its corners over a picture
    // of what lies behind it, taken before the panels show.
    if (!compositing) {
      const QRect column = IdleScreenOverlay::cardColumn(screen->geometry().size());
      panel->dropBackdrop(screen->grabWindow(0, column.x(), column.y(), column.width(), column.height()));
    }
    panels_.push_back(std::move(panel));
  }
  state.services().shell.unhideApplication();
  for (const auto& panel : panels_) panel->showFullScreen();
  key_ = nullptr;
  const QPoint pointer = QCursor::pos();
  for (const auto& panel : panels_) {
    if (panel->geometry().contains(pointer)) {
      key_ = panel.get();
      break;
    }
  }
  if (!key_ && !panels_.empty()) key_ = panels_.front().get();
  if (key_) {
    key_->raise();
    key_->activateWindow();
  }
}

void IdlePromptWindow::tearDownPanels() {
  key_ = nullptr;
  for (const auto& panel : panels_) panel->hide();
  panels_.clear();
}

bool IdlePromptWindow::claimDecision() {
  if (decided_) return false;
  decided_ = true;
  for (const auto& panel : panels_) panel->card()->disableButtons();
  return true;
}

void IdlePromptWindow::watchScreens() {
  // A show() that found no panels (no screen) runs again: never twice.
  dropScreenWatch();
  auto* application = qGuiApp;
  screenWatch_.push_back(connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watchGeometry(screen);
    queueRebuild();
  }));
  screenWatch_.push_back(connect(application, &QGuiApplication::screenRemoved, this, [this] { queueRebuild(); }));
  for (QScreen* screen : QGuiApplication::screens()) watchGeometry(screen);
}

void IdlePromptWindow::watchGeometry(QScreen* screen) {
  screenWatch_.push_back(connect(screen, &QScreen::geometryChanged, this, [this] { queueRebuild(); }));
}

void IdlePromptWindow::dropScreenWatch() {
  for (const QMetaObject::Connection& connection : screenWatch_) disconnect(connection);
  screenWatch_.clear();
}

void IdlePromptWindow::queueRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  // After the platform has finished updating its screen list.
  QMetaObject::invokeMethod(
      this,
      [this] {
        rebuildQueued_ = false;
        const std::shared_ptr<AppState> state = state_.lock();
        if (!state || panels_.empty()) return;
        tearDownPanels();
        buildPanels(*state);
      },
      Qt::QueuedConnection);
}

}  // namespace halvora
