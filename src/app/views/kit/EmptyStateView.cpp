#include "app/views/kit/EmptyStateView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/EmptyHintButton.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"

namespace halvora {

namespace {

constexpr int sidePadding = 24;

QLabel* headline(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(AppFont::inter(15, AppFont::W::medium));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::gray900);
  label->setPalette(palette);
  return label;
}

}  // namespace

EmptyStateView::EmptyStateView(QString title, std::optional<QString> query, QString text,
                               std::vector<EmptyHint> hints, QWidget* parent)
    : QWidget(parent),
      title_(headline(title, this)),
      queryText_(std::move(query)),
      text_(new WrappingText(std::move(text), AppFont::inter(13, AppFont::W::regular), Theme::gray500, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(sidePadding, 56, sidePadding, 56);
  column->setSpacing(6);
  // Room beyond the content goes above and below it, not between its lines.
  column->addStretch();

  auto* headlineRow = new QHBoxLayout;
  headlineRow->setSpacing(5);
  headlineRow->addStretch();
  headlineRow->addWidget(title_, 0, Qt::AlignVCenter);
  if (queryText_) {
    query_ = headline(*queryText_, this);
    query_->setContentsMargins(7, 1, 7, 1);
    query_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    headlineRow->addWidget(query_, 0, Qt::AlignVCenter);
  }
  headlineRow->addStretch();
  column->addLayout(headlineRow);

  text_->setLineSpacing(3);
  text_->setMaxTextWidth(280);
  text_->setAlignment(Qt::AlignHCenter);
  column->addWidget(text_);

  if (!hints.empty()) {
    auto* hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(0, 12, 0, 0);
    hintRow->setSpacing(16);
    hintRow->addStretch();
    for (EmptyHint& hint : hints) {
      auto* button = new EmptyHintButton(std::move(hint), this);
      hintButtons_.push_back(button);
      hintRow->addWidget(button);
    }
    hintRow->addStretch();
    column->addLayout(hintRow);
  }
  column->addStretch();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void EmptyStateView::resizeEvent(QResizeEvent* event) {
  elideQuery();
  QWidget::resizeEvent(event);
}

// The chip keeps one line and is cut at its end when the row is too narrow.
void EmptyStateView::elideQuery() {
  if (!query_) return;
  const QFontMetricsF metrics(query_->font());
  const double room = width() - 2 * sidePadding - title_->sizeHint().width() - 5 - 14;
  query_->setText(metrics.elidedText(*queryText_, Qt::ElideRight, std::max(0.0, room)));
}

void EmptyStateView::paintEvent(QPaintEvent*) {
  if (!query_ || query_->text().isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::gray100);
  painter.drawRoundedRect(QRectF(query_->geometry()), 6, 6);
}

}  // namespace halvora
