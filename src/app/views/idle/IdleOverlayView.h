#pragma once

#include <QWidget>

namespace halvora {

class AppState;

// The dark scrim laid over the whole main window, header included, while
// the user is idle: the window stays visible but takes no clicks, since the
// decision belongs to the idle prompt's cards. Also the backdrop of each
// screen's idle panel.
class IdleOverlayView : public QWidget {
 public:
  // #020617 at 0.55.
  static const QColor scrim;

  explicit IdleOverlayView(AppState& state, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace halvora
