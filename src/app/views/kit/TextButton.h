#pragma once

#include <QColor>
#include <QFont>

#include "app/views/kit/HoverButton.h"

namespace halvora {

// A borderless button that is only its text, in one font and colour,
// optionally underlined while hovered (always, when its font is). It never
// takes the keyboard focus, so clicking it leaves the focus where it was.
class TextButton : public HoverButton {
 public:
  TextButton(const QString& text, const QFont& font, const QColor& color, bool underlineOnHover,
             QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  bool underlineOnHover_;
};

}  // namespace halvora
