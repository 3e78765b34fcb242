#pragma once

#include <QColor>
#include <QWidget>
#include <string>
#include <variant>
#include <vector>

class QPainter;

namespace halvora {

// A line icon of the published Lucide set: drawing elements in a 24 × 24 box,
// stroked (never filled) two box units wide with round caps and joins, in a
// square of `size` pixels.
class LucideIcon : public QWidget {
 public:
  struct Path {
    std::string d;  // SVG path data
  };
  struct Circle {
    double cx, cy, r;
  };
  struct Rect {
    double x, y, width, height, rx;
  };
  using El = std::variant<Path, Circle, Rect>;
  using Elements = std::vector<El>;

  LucideIcon(Elements elements, double size, QWidget* parent = nullptr);

  void setColor(const QColor& color);
  QSize sizeHint() const override;

  // Strokes the icon into the square of side `size` at `topLeft`, for views
  // that paint their icons themselves; the line is never thinner than
  // `minimumStroke` pixels (small icons would otherwise be hairlines).
  static void paint(QPainter& painter, const Elements& elements, QPointF topLeft, double size, const QColor& color,
                    double minimumStroke = 0);

  static const Elements& settings();
  static const Elements& minus();
  static const Elements& maximize();
  static const Elements& x();
  static const Elements& circleCheck();
  static const Elements& circleAlert();
  static const Elements& info();
  static const Elements& check();
  static const Elements& eyeOff();
  static const Elements& eye();
  static const Elements& search();
  static const Elements& pause();
  static const Elements& play();
  static const Elements& archive();
  static const Elements& rotateCcw();
  static const Elements& plus();
  static const Elements& arrowLeft();
  static const Elements& chevronLeft();
  static const Elements& chevronRight();
  static const Elements& circleCheckBig();
  static const Elements& wifiOff();
  static const Elements& chevronDown();
  static const Elements& moreVertical();
  static const Elements& archiveRestore();
  static const Elements& logOut();
  static const Elements& refresh();
  static const Elements& collapse();
  static const Elements& expand();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Elements elements_;
  double size_;
  QColor color_ = Qt::black;
};

}  // namespace halvora
