#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "app/state/Published.h"

namespace halvora {

// A stepped slider over the whole numbers minV…maxV, 72 high and as wide as
// its room, bound to one integer preference: a pin with the value above the
// track, the track filled up to the value, the thumb, and a tick per value
// numbered at the two ends only. Values sit 8 in from either edge; a press
// and every movement while pressed map the full width onto the range
// (halves away from zero) and write the value when it changes, and the
// release calls `onCommit` once, changed or not.
class IdleSlider : public QWidget {
 public:
  static constexpr int height = 72;

  IdleSlider(Published<std::int64_t>& value, std::function<void()> onCommit, int minV, int maxV,
             QWidget* parent = nullptr);

  // The centre of `value` across a slider `width` wide.
  double tickX(int value, double width) const;
  // The value a pointer at `x` picks on a slider `width` wide.
  int valueAt(double x, double width) const;

  QSize sizeHint() const override { return {200, height}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double fraction(std::int64_t value) const;
  void follow(double x);

  Published<std::int64_t>& value_;
  std::function<void()> onCommit_;
  int minV_;
  int maxV_;
  bool pressed_ = false;
};

}  // namespace halvora
