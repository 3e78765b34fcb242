#include "app/views/idle/IdleCardView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/IdleDurationText.h"
#include "app/views/idle/IdleChoiceButton.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr int headerHeight = 40;
constexpr int margin = 12;        // white border around the peach panel
constexpr int panelPadding = 24;  // inside the peach panel

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace

IdleCardView::IdleCardView(AppState& state, std::function<bool()> claim, QWidget* parent)
    : QWidget(parent),
      state_(state),
      claim_(std::move(claim)),
      heading_(label(QStringLiteral("Idle Detected"), AppFont::inter(14, AppFont::W::bold), Qt::white, this)),
      title_(label(QStringLiteral("Tracking Paused"), AppFont::inter(22, AppFont::W::extrabold), Theme::gray900, this)),
      sentence_(new IdleDurationText(state.idleClock(), this)),
      stayPaused_(new IdleChoiceButton(QStringLiteral("Stay Paused"),
                                       {.text = Theme::gray900, .fill = Qt::white, .border = Theme::gray300}, this)),
      continue_(new IdleChoiceButton(QStringLiteral("Continue Tracking"), {.text = Qt::white, .fill = Theme::orange},
                                     this)) {
  setFixedWidth(cardWidth);
  sentence_->setFont(AppFont::inter(15, AppFont::W::regular));
  QPalette palette = sentence_->palette();
  palette.setColor(QPalette::WindowText, Theme::gray600);
  sentence_->setPalette(palette);
  sentence_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  title_->setAlignment(Qt::AlignHCenter);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(15, 0, 15, 0);
  header->addWidget(heading_, 0, Qt::AlignVCenter);
  header->addStretch();
  auto* headerBox = new QWidget(this);
  headerBox->setFixedHeight(headerHeight);
  headerBox->setLayout(header);
  heading_->setParent(headerBox);
  column->addWidget(headerBox);

  auto* body = new QVBoxLayout;
  const int inset = margin + panelPadding;
  body->setContentsMargins(inset, inset, inset, inset);
  body->setSpacing(0);
  body->addWidget(title_);
  body->addSpacing(8);
  body->addWidget(sentence_);
  body->addSpacing(20);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addWidget(stayPaused_, 1);
  buttons->addWidget(continue_, 1);
  body->addLayout(buttons);
  column->addLayout(body);

  connect(stayPaused_, &QAbstractButton::clicked, this, [this] { answer(false); });
  connect(continue_, &QAbstractButton::clicked, this, [this] { answer(true); });
}

void IdleCardView::disableButtons() {
  stayPaused_->setEnabled(false);
  continue_->setEnabled(false);
}

void IdleCardView::answer(bool resume) {
  if (!claim_()) return;
  if (resume) {
    state_.resumeFromIdle();
  } else {
    state_.dismissIdle();
  }
}

void IdleCardView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  painter.setClipPath(card);
  painter.fillRect(rect(), Qt::white);
  QLinearGradient header(0, 0, 0, headerHeight);
  header.setColorAt(0, QColor::fromRgb(255, 138, 26));
  header.setColorAt(1, QColor::fromRgb(255, 106, 0));
  painter.fillRect(QRect(0, 0, width(), headerHeight), header);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(rect()).adjusted(margin, headerHeight + margin, -margin, -margin), cornerRadius,
                       cornerRadius);
  painter.fillPath(panel, Theme::peach);
}

}  // namespace halvora
