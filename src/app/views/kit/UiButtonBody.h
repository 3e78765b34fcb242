#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

#include "app/views/kit/UiButtonStyle.h"

class QPainter;

namespace halvora {

// How one button of a UiButtonStyle looks in one moment: the pure rules
// behind UiButton's painting, so they can be checked without pixels.
struct UiButtonBody {
  struct Colors {
    QColor label;
    QColor fill;
    QColor border;
    friend bool operator==(const Colors&, const Colors&) = default;
  };

  UiButtonStyle style;
  bool enabled = true;
  bool hover = false;
  // The pointer is held down on the button.
  bool isPressed = false;

  // Active means enabled and hovered or held down; a disabled button takes
  // the colours of an idle one.
  Colors colors() const;
  const QFont& font() const;
  double sidePadding() const;
  double opacity() const { return enabled ? 1.0 : 0.5; }

  static constexpr double cornerRadius = 4;
};

}  // namespace halvora
