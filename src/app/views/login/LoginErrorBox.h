#pragma once

#include <QWidget>

namespace halvora {

class WrappingText;

// The red box under the sign-in card's subtitle that shows why the last
// attempt failed, verbatim and as plain text.
class LoginErrorBox : public QWidget {
 public:
  explicit LoginErrorBox(QWidget* parent = nullptr);

  void setMessage(const QString& message);
  WrappingText* message() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WrappingText* text_;
};

}  // namespace halvora
