#pragma once

#include <QWidget>
#include <array>

#include "app/views/kit/SkeletonPulse.h"

namespace halvora {

// Six grey placeholder rows shown while the first project list loads,
// pulsing between 45 % and full opacity, 0.9 s each way, for as long as
// they are shown.
class ProjectSkeleton : public QWidget {
 public:
  static constexpr std::array<int, 6> widths = {170, 130, 190, 150, 205, 115};
  static constexpr int rowHeight = 56;
  static constexpr int spacing = 5;

  explicit ProjectSkeleton(QWidget* parent = nullptr);

  double opacity() const { return opacity_; }
  SkeletonPulse& pulse() { return pulse_; }
  // The name bar of row `index`.
  QRect nameBar(int index) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double opacity_ = SkeletonPulse::dim;
  SkeletonPulse pulse_;
};

}  // namespace halvora
