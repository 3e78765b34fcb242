#pragma once

#include <QSequentialAnimationGroup>
#include <functional>

namespace halvora {

// The breathing of placeholder rows while a list loads: opacity from 0.45
// up to 1 and back, 0.9 s each way on the ease-in-out curve, looping for
// good once started. Each step hands the opacity to `apply`.
class SkeletonPulse : public QSequentialAnimationGroup {
 public:
  static constexpr double dim = 0.45;
  static constexpr int swingMs = 900;

  explicit SkeletonPulse(std::function<void(double)> apply, QObject* parent = nullptr);
};

}  // namespace halvora
