#pragma once

#include <QGraphicsEffect>
#include <QPixmap>
#include <QPoint>

namespace halvora {

// Draws its widget at an opacity from one picture of the widget, taken at
// the first frame of the fade, where QGraphicsOpacityEffect renders the
// widget and all its children offscreen again for every frame in which
// anything in it changed. What changes inside the widget while it fades
// shows once it is fully opaque: the fade's owner takes the effect away
// then, and the widget paints as it would without one.
class SnapshotFadeEffect : public QGraphicsEffect {
 public:
  explicit SnapshotFadeEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

  double opacity() const { return opacity_; }
  void setOpacity(double opacity);

 protected:
  void draw(QPainter* painter) override;
  void sourceChanged(ChangeFlags flags) override;

 private:
  double opacity_ = 1;
  QPixmap snapshot_;
  QPoint offset_;
};

}  // namespace halvora
