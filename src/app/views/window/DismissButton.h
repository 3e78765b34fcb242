#pragma once

#include "app/views/kit/HoverButton.h"

namespace halvora {

// The toast's close cross: 14 px in a 24 x 24 square that takes the clicks,
// darker on a light rounded fill while hovered; tooltip "Dismiss".
class DismissButton : public HoverButton {
 public:
  explicit DismissButton(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvora
