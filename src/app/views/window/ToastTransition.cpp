#include "app/views/window/ToastTransition.h"

#include <cmath>

#include "app/views/kit/SnapshotFadeEffect.h"

namespace halvora {

namespace {

// A widget fully shown carries no effect, so that it paints exactly as it
// would without a fade and only what changes in it is painted again.
void fade(QWidget& widget, double shown) {
  auto* effect = dynamic_cast<SnapshotFadeEffect*>(widget.graphicsEffect());
  if (shown >= 1) {
    if (effect) widget.setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new SnapshotFadeEffect;
    widget.setGraphicsEffect(effect);
  }
  effect->setOpacity(shown);
}

}  // namespace

ToastTransition::ToastTransition(QWidget& toast, QWidget* shadow, QObject* parent)
    : QVariantAnimation(parent), toast_(&toast), shadow_(shadow) {
  place_ = toast.pos();
  setDuration(durationMs);
  setEasingCurve(QEasingCurve::OutCubic);
  setStartValue(0.0);
  setEndValue(1.0);
  connect(this, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { apply(value.toDouble()); });
  connect(this, &QAbstractAnimation::finished, this, [this] {
    if (!leaving_) return;
    delete toast_.data();
    deleteLater();
  });
  apply(0);
  start();
}

void ToastTransition::setRestingPlace(QPoint place) {
  place_ = place;
  apply(currentValue().isValid() ? currentValue().toDouble() : 1.0);
}

void ToastTransition::leave() {
  if (leaving_) return;
  leaving_ = true;
  const double shown = currentValue().isValid() ? currentValue().toDouble() : 1.0;
  stop();
  setStartValue(shown);
  setEndValue(0.0);
  start();
}

void ToastTransition::apply(double shown) {
  if (!toast_) return;
  fade(*toast_, shown);
  if (shadow_) fade(*shadow_, shown);
  toast_->move(place_ + QPoint(0, static_cast<int>(std::lround((1 - shown) * drop))));
}

}  // namespace halvora
