#include "app/views/window/ToastTransition.h"

#include <QGraphicsOpacityEffect>

namespace halvora {

ToastTransition::ToastTransition(QWidget& toast, QWidget* shadow, QObject* parent)
    : QVariantAnimation(parent), toast_(&toast), effect_(new QGraphicsOpacityEffect(&toast)) {
  toast.setGraphicsEffect(effect_);
  if (shadow) {
    shadowEffect_ = new QGraphicsOpacityEffect(shadow);
    shadow->setGraphicsEffect(shadowEffect_);
  }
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
  effect_->setOpacity(shown);
  if (shadowEffect_) shadowEffect_->setOpacity(shown);
  toast_->move(place_ + QPoint(0, static_cast<int>(std::lround((1 - shown) * drop))));
}

}  // namespace halvora
