#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace halvora {

// The sign-in card's full-width orange button: "Login", or while busy a
// turning white spinner with "Logging in..." at 60 % opacity and disabled.
class LoginButton : public QAbstractButton {
 public:
  explicit LoginButton(QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool busy() const { return busy_; }
  double opacity() const { return busy_ ? 0.6 : 1.0; }

  QSize sizeHint() const override { return {388, 42}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool busy_ = false;
  QVariantAnimation spin_;
};

}  // namespace halvora
