#pragma once

#include <QPainterPath>

#include "app/views/kit/PathSink.h"

namespace halvora {

// Appends parsed path data to a QPainterPath.
class PainterPathSink final : public PathSink {
 public:
  explicit PainterPathSink(QPainterPath& path) : path_(path) {}

  void moveTo(Point to) override { path_.moveTo(to.x, to.y); }
  void lineTo(Point to) override { path_.lineTo(to.x, to.y); }
  void cubicTo(Point control1, Point control2, Point to) override {
    path_.cubicTo(control1.x, control1.y, control2.x, control2.y, to.x, to.y);
  }
  void quadTo(Point control, Point to) override { path_.quadTo(control.x, control.y, to.x, to.y); }
  void close() override { path_.closeSubpath(); }

 private:
  QPainterPath& path_;
};

}  // namespace halvora
