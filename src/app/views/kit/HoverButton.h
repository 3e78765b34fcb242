#pragma once

#include <QAbstractButton>

namespace halvora {

// A painted button that knows whether the pointer is over it: the flag starts
// false and follows enter and leave without animation, repainting each time.
class HoverButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

  bool hover() const { return hover_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hover_ = false;
};

}  // namespace halvora
