#pragma once

#include <QAbstractButton>

namespace halvora {

// The mini timer's 32 × 32 play/pause button: an orange square with a white
// pause icon while a timer runs, a soft orange one with an orange play icon
// otherwise. Never takes the keyboard focus.
class MiniTimerPlayButton : public QAbstractButton {
 public:
  explicit MiniTimerPlayButton(QWidget* parent = nullptr);

  void setTracking(bool tracking);
  bool tracking() const { return tracking_; }

  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool tracking_ = false;
};

}  // namespace halvora
