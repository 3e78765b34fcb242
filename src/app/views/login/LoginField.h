#pragma once

#include <QWidget>

class QHBoxLayout;
class QLineEdit;

namespace halvora {

// A 50-high row of the sign-in card around one text field: white, rounded,
// outlined in orange while the field has the focus and in the form's quiet
// border colour otherwise; a focus change repaints the whole row, so widgets
// beside the field (the password's eye) follow it too.
class LoginField : public QWidget {
 public:
  // `leading` and `trailing` are the row's side paddings.
  LoginField(QLineEdit* field, int leading, int trailing, QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QHBoxLayout* row() const { return row_; }
  bool focused() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* field_;
  QHBoxLayout* row_;
};

}  // namespace halvora
