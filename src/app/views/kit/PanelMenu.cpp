#include "app/views/kit/PanelMenu.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/PanelMenuRow.h"
#include "app/views/kit/Theme.h"

namespace halvora {

PanelMenu::PanelMenu(std::optional<QString> title, double width, std::vector<PanelMenuItem> items,
                     std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  if (title) {
    auto* label = new QLabel(*title, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFont::inter(11, AppFont::W::regular));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::gray400);
    label->setPalette(palette);
    label->setContentsMargins(8, 6, 8, 4);
    layout->addWidget(label);
  }
  for (PanelMenuItem& item : items) {
    std::function<void()> action = [close, itemAction = item.action] {
      if (close) close();
      if (itemAction) itemAction();
    };
    auto* row = new PanelMenuRow(std::move(item), std::move(action), this);
    layout->addWidget(row);
    rows_.push_back(row);
  }
  setFixedSize(static_cast<int>(std::round(width)), layout->sizeHint().height());

  // The card repaints only on hover, so the effect's re-blur is affordable.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  QColor shadowColor = Theme::gray900;
  shadowColor.setAlphaF(0.12f);
  shadow->setColor(shadowColor);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 10);
  setGraphicsEffect(shadow);
}

void PanelMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::gray200, 1));
  painter.setBrush(Theme::cardBg);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace halvora
