#pragma once

namespace halvora {

// Where path data goes: the segments a path parser produces, without tying
// the parser to a drawing library. Quadratics stay quadratics here, so tests
// can see their control points.
class PathSink {
 public:
  struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
  };

  virtual ~PathSink() = default;
  virtual void moveTo(Point to) = 0;
  virtual void lineTo(Point to) = 0;
  virtual void cubicTo(Point control1, Point control2, Point to) = 0;
  virtual void quadTo(Point control, Point to) = 0;
  virtual void close() = 0;
};

}  // namespace halvora
