#include "app/views/login/SigningInView.h"

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "core/config/AppConfig.h"

namespace halvora {

SigningInView::SigningInView(QWidget* parent) : QLabel(QString::fromUtf8("Signing in\u2026"), parent) {
  setTextFormat(Qt::PlainText);
  setFont(AppFont::inter(14, AppFont::W::regular));
  setAlignment(Qt::AlignCenter);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, Theme::muted);
  setPalette(colours);
}

QSize SigningInView::minimumSizeHint() const {
  return {QLabel::minimumSizeHint().width(), AppConfig::loginWindowHeight};
}

}  // namespace halvora
