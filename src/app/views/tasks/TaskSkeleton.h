#pragma once

#include <QWidget>
#include <vector>

class QVariantAnimation;
class QSequentialAnimationGroup;

namespace halvora {

// Grey placeholder rows shaped like task rows, shown while a task list loads.
// While shown it fades between 0.45 and full opacity, 0.9 s each way.
class TaskSkeleton : public QWidget {
 public:
  static inline const std::vector<double> listWidths = {300, 230, 340, 190, 260, 210};

  explicit TaskSkeleton(std::vector<double> widths = listWidths, QWidget* parent = nullptr);

  double opacity() const { return opacity_; }
  QSequentialAnimationGroup* pulse() const { return pulse_; }
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> widths_;
  double opacity_ = 0.45;
  QSequentialAnimationGroup* pulse_;
};

}  // namespace halvora
