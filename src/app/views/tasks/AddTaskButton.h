#pragma once

#include <QVariantAnimation>

#include "app/views/kit/UiButton.h"

namespace halvora {

// The header's "Add task" toggle: a plus and the text; while the form is
// open the plus turns into a cross, rotating by 45 degrees over
// 0.25 s.
class AddTaskButton : public UiButton {
 public:
  explicit AddTaskButton(QWidget* parent = nullptr);

  void setOpen(bool open);
  double angle() const { return angle_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool open_ = false;
  double angle_ = 0;
  QVariantAnimation rotation_;
};

}  // namespace halvora
