#pragma once

#include <QColor>
#include <QWidget>

class QLineEdit;

namespace halvora {

// The frame of the kit's one-line text fields: 40 high, 12 of padding each
// side, a rounded fill and border, and behind it a focus ring 3 px wider on
// every side. The widget is the field plus that ring, so a layout reserves
// the ring's room and nothing clips it. Focus and hover switch the look at
// once.
class UiFieldChrome : public QWidget {
 public:
  struct Look {
    QColor fill;
    QColor border;
    QColor ring;
    friend bool operator==(const Look&, const Look&) = default;
  };

  static constexpr int ringWidth = 3;
  static constexpr int fieldHeight = 40;

  // Takes the field over as its child and removes its own frame.
  explicit UiFieldChrome(QLineEdit* field, QWidget* parent = nullptr);

  // A focused field shows the focused look whether hovered or not.
  static Look look(bool focused, bool hover);

  QLineEdit* field() const { return field_; }
  bool hover() const { return hover_; }
  // The field's rectangle inside the widget, ring excluded.
  QRect fieldRect() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QLineEdit* field_;
  bool hover_ = false;
};

// Puts `field` in the kit's field chrome; the chrome follows the field's
// keyboard focus.
UiFieldChrome* uiField(QLineEdit* field, QWidget* parent = nullptr);

}  // namespace halvora
