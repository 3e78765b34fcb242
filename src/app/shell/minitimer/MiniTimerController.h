#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state/Subscription.h"
#include "platform/dispatch/Executor.h"

namespace halvora {

class AppState;
class MiniTimerCard;
class PreferencesStore;
class UserDefaults;

// Owns the mini timer: a small floating card with today's time that is on
// screen exactly while the mini timer is switched on, not dismissed until
// the next start, a user is signed in and no main window is visible. It
// follows the state's tracking and sign-in flags and the preference a turn
// after each change, and the main windows a turn after each of them shows,
// hides or changes its state (closed, minimised, the application hidden).
// The panel is a tool window that never takes the focus, stays on top and
// is not hidden with the application; it is made the first time it must
// show and then only shown and hidden. Main thread only.
class MiniTimerController : public QObject {
 public:
  static constexpr const char* originKey = "miniTimerOrigin";

  struct Dependencies {
    PreferencesStore& preferences;
    // Holds the panel's position under "miniTimerOrigin".
    UserDefaults& defaults;
    Executor& main;
  };

  // On the process's preferences, user defaults and main executor; never
  // destroyed.
  static MiniTimerController& shared();

  explicit MiniTimerController(Dependencies dependencies);
  ~MiniTimerController() override;

  // Follows `state` from now on; later calls do nothing while it lives.
  void start(const std::shared_ptr<AppState>& state);

  // Where a new panel goes: the stored [x, y] (Qt's top-left, y down) when
  // it is two finite numbers inside some screen's visible area grown by 40
  // left and right and 20 above and below (minimum edges in, maximum edges
  // out); else 16 in from the right and 14 up from the bottom of
  // `mainArea`, else of the first area, else of (0, 0, 1440, 900).
  static QPoint startOrigin(const std::optional<nlohmann::json>& stored, const std::vector<QRect>& visibleAreas,
                            const std::optional<QRect>& mainArea);

  QWidget* panel() const { return panel_; }
  MiniTimerCard* card() const { return card_; }
  bool dismissedUntilStart() const { return dismissedUntilStart_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleSync();
  void sync();
  static bool mainVisible();
  static bool isMainWindow(const QObject* object);
  void makePanel(const std::shared_ptr<AppState>& state);
  void drag(bool ended);

  Dependencies deps_;
  std::weak_ptr<AppState> state_;
  std::vector<Subscription> bag_;
  QPointer<QWidget> panel_;
  MiniTimerCard* card_ = nullptr;
  bool dismissedUntilStart_ = false;
  std::optional<bool> lastTracking_;
  std::optional<QPoint> dragOffset_;
  std::optional<QPoint> origin_;  // last position seen, stored when it changes
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvora
