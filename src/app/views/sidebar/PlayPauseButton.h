#pragma once

#include <QAbstractButton>

namespace halvora {

class AppState;

// The sidebar's 64 × 64 start/stop square: pause, white on orange, while a
// timer runs; play, orange on soft orange, otherwise. A running timer can
// always be stopped; otherwise starting needs tracking on, no suspension
// and a selected project.
class PlayPauseButton : public QAbstractButton {
 public:
  static constexpr int side = 64;

  PlayPauseButton(AppState& state, QWidget* parent = nullptr);

  static bool enabledFor(const AppState& state);
  // Reads the state again: the look and the enabled rule.
  void refresh();
  bool tracking() const { return tracking_; }

  QSize sizeHint() const override { return {side, side}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppState& state_;
  bool tracking_ = false;
};

}  // namespace halvora
