#include "app/views/login/LoginField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/login/FieldBorder.h"
#include "app/views/login/LoginFormState.h"

namespace halvora {

LoginField::LoginField(QLineEdit* field, int leading, int trailing, QWidget* parent)
    : QWidget(parent), field_(field), row_(new QHBoxLayout(this)) {
  field_->setParent(this);
  field_->setFrame(false);
  field_->setFont(AppFont::inter(16, AppFont::W::regular));
  QPalette palette = field_->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, Theme::gray900);
  palette.setColor(QPalette::PlaceholderText, Theme::gray400);
  field_->setPalette(palette);
  field_->installEventFilter(this);
  row_->setContentsMargins(leading, 0, trailing, 0);
  row_->setSpacing(8);
  row_->addWidget(field_, 1);
  setFixedHeight(50);
}

bool LoginField::focused() const { return field_->hasFocus(); }

bool LoginField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void LoginField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFieldBorder(painter, QRectF(rect()), focused(), LoginFormState::border);
}

}  // namespace halvora
