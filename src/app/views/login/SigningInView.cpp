#include "app/views/login/SigningInView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/window/HeaderBar.h"
#include "core/config/AppConfig.h"

namespace halvora {

SigningInView::SigningInView(AppState& state, ShellSeam& shell, QWidget* parent)
    : QWidget(parent),
      header_(new HeaderBar(state, shell, false, this)),
      text_(new QLabel(QString::fromUtf8("Signing in\u2026"), this)) {
  text_->setTextFormat(Qt::PlainText);
  text_->setFont(AppFont::inter(14, AppFont::W::regular));
  text_->setAlignment(Qt::AlignCenter);
  QPalette colours = text_->palette();
  colours.setColor(QPalette::WindowText, Theme::muted);
  text_->setPalette(colours);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(text_, 1);
}

QSize SigningInView::minimumSizeHint() const {
  return {QWidget::minimumSizeHint().width(), AppConfig::loginWindowHeight};
}

}  // namespace halvora
