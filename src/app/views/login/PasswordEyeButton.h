#pragma once

#include "app/views/kit/HoverButton.h"

class QLineEdit;

namespace halvora {

// The password's show/hide switch: a 24-px eye (crossed out while the
// password is shown) that never takes the focus, orange while the password
// field has it.
class PasswordEyeButton : public HoverButton {
 public:
  explicit PasswordEyeButton(const QLineEdit& field, QWidget* parent = nullptr);

  void setShown(bool shown);
  bool shown() const { return shown_; }
  QColor color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QLineEdit& field_;
  bool shown_ = false;
};

}  // namespace halvora
