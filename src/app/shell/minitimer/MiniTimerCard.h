#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/views/StateBinder.h"

namespace halvora {

class AppState;
class MiniTimerPlayButton;
class TodaySecondsText;
class UiButton;

// The mini timer's content, 304 × 76: a white card of 280 × 52 with 12 of
// room on every side for its shadow, holding the play/pause button, today's
// time over what is tracked, and the minus and close buttons. A clock write
// repaints the time text only. A double click outside the buttons opens the
// main window; a press moved 2 pixels or more is a drag. Main thread only.
class MiniTimerCard : public QWidget {
 public:
  static constexpr QSize size{304, 76};
  static constexpr QRect cardRect{12, 12, 280, 52};

  explicit MiniTimerCard(AppState& state, QWidget* parent = nullptr);

  // "Not tracking · today" when no timer runs; else the project's name and
  // the task's title, the missing or empty ones left out, joined by " · ";
  // "Tracking" when both are missing.
  static QString detail(bool tracking, const std::optional<std::string>& projectName,
                        const std::optional<std::string>& taskTitle);

  std::function<void()> onToggle;
  std::function<void()> onHide;
  std::function<void()> onClose;
  std::function<void()> onOpen;
  // false at every movement of a drag, true once at its end.
  std::function<void(bool ended)> onDrag;

  MiniTimerPlayButton* playButton() const { return playButton_; }
  UiButton* minusButton() const { return minusButton_; }
  UiButton* closeButton() const { return closeButton_; }
  TodaySecondsText* timeText() const { return timeText_; }
  QString detailText() const { return detail_; }
  // Where the detail line is painted.
  static QRect detailRect();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void refresh();
  static const QFont& detailFont();

  AppState& state_;
  MiniTimerPlayButton* playButton_;
  TodaySecondsText* timeText_;
  UiButton* minusButton_;
  UiButton* closeButton_;
  QString detail_;
  // The detail line as drawn, cut to its width once per change: the time
  // beside it repaints every second through the card below it.
  QString elidedDetail_;
  StateBinder binder_;
  std::optional<QPoint> pressedAt_;  // global position of the press
  bool dragging_ = false;
};

}  // namespace halvora
