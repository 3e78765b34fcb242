#pragma once

#include <QList>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/TimerHandle.h"

class QScreen;

namespace halvora {

class AppState;
class IdleScreenOverlay;

// The full-screen idle prompt: while the state object reports the user idle,
// every screen is covered by a frameless, stay-on-top panel with the idle
// card in its middle, the application comes to the front, one notice says
// that tracking is paused and a reminder follows every 300 s. The state
// object shows and hides it; the prompt never decides idleness itself.
//
// One decision per shown prompt: the first press on any card disables the
// buttons of every card, so a double click or a second screen's card cannot
// reach the engine after it has left idle (it would answer with a stop
// while tracking on). Main thread only.
class IdlePromptWindow : public QObject {
 public:
  struct Dependencies {
    // Runs the reminder.
    Executor& main;
    // The screens to cover, in the platform's order.
    std::function<QList<QScreen*>()> screens = defaultScreens;
    std::chrono::milliseconds reminderPeriod = std::chrono::seconds(300);
  };

  // On the main executor and the platform's screens; never destroyed.
  static IdlePromptWindow& shared();

  explicit IdlePromptWindow(Dependencies dependencies);
  ~IdlePromptWindow() override;
  IdlePromptWindow(const IdlePromptWindow&) = delete;
  IdlePromptWindow& operator=(const IdlePromptWindow&) = delete;

  // Covers the screens, posts "Tracking paused" and starts the reminder;
  // while panels are up only the state object is replaced.
  void show(AppState& state);
  // Removes every panel and stops the reminder and the screen watch;
  // harmless when nothing is shown.
  void hide();

  // The panels, one per screen, in screen order, and the one made key.
  std::vector<IdleScreenOverlay*> panels() const;
  IdleScreenOverlay* keyPanel() const { return key_; }
  bool decided() const { return decided_; }

 private:
  static QList<QScreen*> defaultScreens();

  void buildPanels(AppState& state);
  void tearDownPanels();
  void watchScreens();
  void watchGeometry(QScreen* screen);
  void dropScreenWatch();
  void queueRebuild();
  void remind();
  bool claimDecision();

  Dependencies deps_;
  std::weak_ptr<AppState> state_;
  std::vector<std::unique_ptr<IdleScreenOverlay>> panels_;
  IdleScreenOverlay* key_ = nullptr;
  TimerHandle reminder_;
  std::vector<QMetaObject::Connection> screenWatch_;
  bool rebuildQueued_ = false;
  // Set by the first press on any card; cleared when a show() after a
  // hide() builds the panels again.
  bool decided_ = false;
  bool hidden_ = true;
};

}  // namespace halvora
