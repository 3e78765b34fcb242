#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace halvora::test {

// What a widget is asked to paint, once its pending updates are flushed.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget& widget) { widget.installEventFilter(this); }
  QRegion painted;
  int paints = 0;

  void clear() {
    painted = {};
    paints = 0;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted += static_cast<QPaintEvent*>(event)->region();
      ++paints;
    }
    return false;
  }
};

}  // namespace halvora::test
