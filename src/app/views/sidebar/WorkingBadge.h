#pragma once

#include <QWidget>

namespace halvora {

// The small orange "WORKING" capsule over the tracked project's row. Static:
// the same picture every frame.
class WorkingBadge : public QWidget {
 public:
  explicit WorkingBadge(QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvora
