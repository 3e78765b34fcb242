#include "app/shell/minitimer/MiniTimerController.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <cmath>

#include "app/services/PreferencesStore.h"
#include "app/shell/minitimer/MiniTimerCard.h"
#include "app/shell/minitimer/X11PanelHints.h"
#include "app/state/AppState.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/fs/UserDefaults.h"

namespace halvora {
namespace {

constexpr int growX = 40;
constexpr int growY = 20;
constexpr QRect fallbackArea{0, 0, 1440, 900};

std::optional<QPointF> storedPoint(const std::optional<nlohmann::json>& stored) {
  if (!stored || !stored->is_array() || stored->size() != 2) return std::nullopt;
  const nlohmann::json& x = (*stored)[0];
  const nlohmann::json& y = (*stored)[1];
  if (!x.is_number() || !y.is_number()) return std::nullopt;
  const QPointF point(x.get<double>(), y.get<double>());
  if (!std::isfinite(point.x()) || !std::isfinite(point.y())) return std::nullopt;
  return point;
}

// Minimum edges inside, maximum edges outside.
bool inside(const QRect& area, QPointF point) {
  const double left = area.x() - growX;
  const double top = area.y() - growY;
  const double right = area.x() + area.width() + growX;
  const double bottom = area.y() + area.height() + growY;
  return point.x() >= left && point.x() < right && point.y() >= top && point.y() < bottom;
}

}  // namespace

MiniTimerController& MiniTimerController::shared() {
  static MiniTimerController* instance = new MiniTimerController({.preferences = PreferencesStore::shared(),
                                                                  .defaults = UserDefaults::standard(),
                                                                  .main = MainExecutor::shared()});
  return *instance;
}

MiniTimerController::MiniTimerController(Dependencies dependencies) : deps_(dependencies) {}

MiniTimerController::~MiniTimerController() { delete panel_.data(); }

void MiniTimerController::start(const std::shared_ptr<AppState>& state) {
  if (!state || !state_.expired()) return;
  state_ = state;
  bag_.push_back(state->subscribeIsTracking([this](const bool& tracking) {
    if (lastTracking_ == tracking) return;
    lastTracking_ = tracking;
    if (tracking) dismissedUntilStart_ = false;
    scheduleSync();
  }));
  bag_.push_back(state->isLoggedIn.subscribe([this](const bool&) { scheduleSync(); }));
  bag_.push_back(deps_.preferences.miniTimerEnabled.subscribe([this](const bool&) { scheduleSync(); }));
  // The main windows announce what a check would find (closed, shown,
  // minimised, restored, the application hidden) through their own events,
  // so no timer looks for them while nothing changes.
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
  sync();
}

// The values reach their subscribers as they are written; the check runs a
// turn later, once a burst of writes has settled.
void MiniTimerController::scheduleSync() {
  deps_.main.async([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) sync();
  });
}

void MiniTimerController::sync() {
  const std::shared_ptr<AppState> state = state_.lock();
  if (!state) return;
  const bool wanted =
      deps_.preferences.miniTimerEnabled() && !dismissedUntilStart_ && state->isLoggedIn() && !mainVisible();
  if (wanted) {
    if (!panel_) makePanel(state);
    if (!panel_->isVisible()) panel_->show();
  } else if (panel_ && panel_->isVisible()) {
    panel_->hide();
  }
}

// The application's windows are hidden, not just flagged, while it is
// hidden, so a visible main window means one the user can see.
bool MiniTimerController::mainVisible() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (isMainWindow(window) && window->isVisible() && !window->isMinimized()) return true;
  }
  return false;
}

QPoint MiniTimerController::startOrigin(const std::optional<nlohmann::json>& stored,
                                        const std::vector<QRect>& visibleAreas, const std::optional<QRect>& mainArea) {
  if (const auto point = storedPoint(stored)) {
    for (const QRect& area : visibleAreas)
      if (inside(area, *point))
        return {static_cast<int>(std::lround(point->x())), static_cast<int>(std::lround(point->y()))};
  }
  const QRect area = mainArea ? *mainArea : visibleAreas.empty() ? fallbackArea : visibleAreas.front();
  return {area.x() + area.width() - MiniTimerCard::size.width() - 16,
          area.y() + area.height() - MiniTimerCard::size.height() - 14};
}

void MiniTimerController::makePanel(const std::shared_ptr<AppState>& state) {
  auto* panel = new QWidget(
      nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  panel->setObjectName(QStringLiteral("miniTimer"));
  panel->setAttribute(Qt::WA_ShowWithoutActivating);
  panel->setAttribute(Qt::WA_TranslucentBackground);
  panel->setAttribute(Qt::WA_QuitOnClose, false);
  panel->setFixedSize(MiniTimerCard::size);
  card_ = new MiniTimerCard(*state, panel);

  const std::weak_ptr<AppState> weak = state;
  card_->onToggle = [weak] {
    if (auto state = weak.lock()) state->toggleTracking();
  };
  card_->onHide = [this] {
    dismissedUntilStart_ = true;
    sync();
  };
  card_->onClose = [this] {
    deps_.preferences.miniTimerEnabled.set(false);
    deps_.preferences.save();
  };
  card_->onOpen = [weak] {
    if (auto state = weak.lock()) state->showMainWindow();
  };
  card_->onDrag = [this](bool ended) { drag(ended); };

  std::vector<QRect> areas;
  for (QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
  QScreen* primary = QGuiApplication::primaryScreen();
  const QPoint origin = startOrigin(deps_.defaults.object(originKey), areas,
                                    primary ? std::optional(primary->availableGeometry()) : std::nullopt);
  panel->move(origin);
  origin_ = origin;
  // Without a compositor the transparent margin would show black: the
  // window is cut to the card's shape (its shadow goes with the margin).
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    if (!X11PanelHints::compositing()) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(MiniTimerCard::cardRect), 10, 10);
      panel->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    X11PanelHints::setOnAllDesktops(*panel);
  }
  // Its moves reach the application's filter that start() installed.
  panel_ = panel;
}

void MiniTimerController::drag(bool ended) {
  if (!panel_) return;
  if (ended) {
    dragOffset_.reset();
    return;
  }
  const QPoint mouse = QCursor::pos();
  if (!dragOffset_) dragOffset_ = mouse - panel_->pos();
  panel_->move(mouse - *dragOffset_);
}

bool MiniTimerController::isMainWindow(const QObject* object) {
  if (!object->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(object);
  return widget->isWindow() && widget->objectName().startsWith(QStringLiteral("main"));
}

bool MiniTimerController::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange) && isMainWindow(watched))
    scheduleSync();
  if (watched == panel_ && type == QEvent::Move) {
    const QPoint now = panel_->pos();
    if (now != origin_) {
      origin_ = now;
      deps_.defaults.set(originKey, nlohmann::json::array({now.x(), now.y()}));
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace halvora
