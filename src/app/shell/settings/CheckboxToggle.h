#pragma once

#include <QAbstractButton>
#include <functional>

#include "app/state/Published.h"

namespace halvora {

// The settings window's 18 × 18 checkbox, bound to one Boolean preference:
// an orange outline, filled with a white check mark when on. A click flips
// the value, then hands the new value to `onChange` (which saves); nothing
// else happens here. The widget is 20 × 20 so the 2-wide outline, centred on
// the square's edge, is not cut. Disabled, it is an empty grey square and
// takes no clicks.
class CheckboxToggle : public QAbstractButton {
 public:
  CheckboxToggle(Published<bool>& isOn, std::function<void(bool)> onChange, QWidget* parent = nullptr);

  bool isOn() const { return isOn_(); }
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Published<bool>& isOn_;
  std::function<void(bool)> onChange_;
};

}  // namespace halvora
