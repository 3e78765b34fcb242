#pragma once

#include <QWidget>

namespace halvora {

class AppState;
class PlayPauseButton;
class TodaySecondsText;

// Today's tracked time in large fixed-width digits and the start/stop
// square, on a pale orange card. The time repaints on the clock alone.
class TrackingCard : public QWidget {
 public:
  explicit TrackingCard(AppState& state, QWidget* parent = nullptr);

  void refresh();
  TodaySecondsText* time() const { return time_; }
  PlayPauseButton* button() const { return button_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TodaySecondsText* time_;
  PlayPauseButton* button_;
};

}  // namespace halvora
