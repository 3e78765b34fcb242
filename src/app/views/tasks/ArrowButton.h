#pragma once

#include "app/views/kit/HoverButton.h"
#include "app/views/kit/LucideIcon.h"

namespace halvora {

// The round paging arrow over an edge of the section strip. The widget
// leaves room around its 24-wide circle for the shadow; only the circle
// takes clicks.
class ArrowButton : public HoverButton {
 public:
  static constexpr int diameter = 24;
  static constexpr int margin = 3;

  ArrowButton(const LucideIcon::Elements& icon, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {diameter + 2 * margin, diameter + 2 * margin}; }
  QRectF circle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  const LucideIcon::Elements& icon_;
};

}  // namespace halvora
