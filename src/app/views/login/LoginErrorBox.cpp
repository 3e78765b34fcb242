#include "app/views/login/LoginErrorBox.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"

namespace halvora {

LoginErrorBox::LoginErrorBox(QWidget* parent)
    : QWidget(parent), text_(new WrappingText({}, AppFont::inter(14, AppFont::W::regular), Theme::red600, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->addWidget(text_);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LoginErrorBox::setMessage(const QString& message) { text_->setText(message); }

void LoginErrorBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::red50);
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
  QColor outline = Theme::red600;
  outline.setAlphaF(0.08f);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
}

}  // namespace halvora
