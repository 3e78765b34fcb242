#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

namespace halvora {

// One of the idle card's two answers: bold 15 text centred on a rounded
// fill of radius 10, 14 above and below the text, as wide as the row gives
// it. A disabled button (the decision has been sent) is drawn faded.
class IdleChoiceButton : public QAbstractButton {
 public:
  struct Look {
    QColor text;
    QColor fill;
    std::optional<QColor> border{};
  };

  IdleChoiceButton(const QString& text, Look look, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
};

}  // namespace halvora
