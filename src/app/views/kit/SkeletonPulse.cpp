#include "app/views/kit/SkeletonPulse.h"

#include <QEasingCurve>
#include <QPointF>
#include <QVariantAnimation>

namespace halvora {

SkeletonPulse::SkeletonPulse(std::function<void(double)> apply, QObject* parent) : QSequentialAnimationGroup(parent) {
  QEasingCurve easeInOut(QEasingCurve::BezierSpline);
  easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  for (const auto& [from, to] : {std::pair{dim, 1.0}, std::pair{1.0, dim}}) {
    auto* swing = new QVariantAnimation(this);
    swing->setStartValue(from);
    swing->setEndValue(to);
    swing->setDuration(swingMs);
    swing->setEasingCurve(easeInOut);
    connect(swing, &QVariantAnimation::valueChanged, this, [apply](const QVariant& value) { apply(value.toDouble()); });
    addAnimation(swing);
  }
  setLoopCount(-1);
}

}  // namespace halvora
