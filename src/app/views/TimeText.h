#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/views/kit/ScaledFont.h"

namespace halvora {

// A running time on one line, painted with fixed-width digits so it does not
// jitter from second to second. Subclasses say what the text is; they repaint
// when their clock announces a change, and only then.
class TimeText : public QWidget {
 public:
  explicit TimeText(QWidget* parent = nullptr);

  virtual QString text() const = 0;

  void setColor(const QColor& color);
  // The widget's font drawn at a size of its own (a fractional one).
  void setScaledFont(const ScaledFont& font);
  void setAlignment(Qt::Alignment alignment);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_ = Qt::black;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  double scale_ = 1;
};

}  // namespace halvora
