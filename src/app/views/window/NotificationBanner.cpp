#include "app/views/window/NotificationBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/state/AppState.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/ShadowPainter.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"
#include "app/views/window/DismissButton.h"

namespace halvora {

namespace {

const LucideIcon::Elements& iconOf(Banner::Kind kind) {
  switch (kind) {
    case Banner::Kind::success: return LucideIcon::circleCheck();
    case Banner::Kind::error: return LucideIcon::circleAlert();
    case Banner::Kind::info: break;
  }
  return LucideIcon::info();
}

QColor gray900At(float alpha) {
  QColor color = Theme::gray900;
  color.setAlphaF(alpha);
  return color;
}

WrappingText* toastText(const std::string& text, AppFont::W weight, const QColor& color, QWidget* parent) {
  auto* label = new WrappingText(QString::fromStdString(text), AppFont::inter(13, weight), color, parent);
  label->setLineSpacing(2);
  return label;
}

}  // namespace

NotificationBanner::Tint NotificationBanner::tint(Banner::Kind kind) {
  switch (kind) {
    case Banner::Kind::success: return {Theme::emerald50, Theme::emerald600, QColor::fromRgb(16, 185, 129)};
    case Banner::Kind::error: return {Theme::red50, Theme::red600, QColor::fromRgb(248, 113, 113)};
    case Banner::Kind::info: break;
  }
  return {Theme::gray100, Theme::gray500, Theme::gray300};
}

NotificationBanner::NotificationBanner(AppState& state, Banner banner, Clock& clock, QWidget* parent)
    : QWidget(parent),
      state_(state),
      banner_(std::move(banner)),
      clock_(clock),
      countdown_(clock.uptime()),
      iconTile_(new QWidget(this)),
      title_(toastText(banner_.title, AppFont::W::medium, Theme::gray900, this)),
      dismiss_(new DismissButton(this)),
      shadowLayer_(new BannerShadowLayer([this](QPainter& painter) { paintShadows(painter); }, parent)) {
  iconTile_->setFixedSize(28, 28);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 5, 0, 0);
  column->setSpacing(2);
  column->addWidget(title_);
  if (!banner_.body.empty()) {
    body_ = toastText(banner_.body, AppFont::W::regular, Theme::gray500, this);
    column->addWidget(body_);
  }
  column->addStretch();

  auto* dismissColumn = new QVBoxLayout;
  dismissColumn->setContentsMargins(0, 2, 0, 0);
  dismissColumn->addWidget(dismiss_);
  dismissColumn->addStretch();

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(shadowRoom.left() + 12, shadowRoom.top() + 12, shadowRoom.right() + 10,
                          shadowRoom.bottom() + 13);
  row->setSpacing(10);
  row->addWidget(iconTile_, 0, Qt::AlignTop);
  row->addLayout(column, 1);
  row->addLayout(dismissColumn);

  // The toast's texts never change, so its size is settled once.
  const int width = cardWidth + shadowRoom.left() + shadowRoom.right();
  setFixedSize(width, row->heightForWidth(width) > 0 ? row->heightForWidth(width) : row->sizeHint().height());
  // The room around the card lets clicks and hovering through to what lies
  // beneath; the shadows there are the layer's.
  setMask(QRegion(cardRect()));
  shadowLayer_->track(*this);

  barAnimation_.setEasingCurve(QEasingCurve::Linear);
  barAnimation_.setEndValue(0.0);
  connect(&barAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    barLeft_ = value.toDouble();
    updateBar();
  });
  connect(dismiss_, &QAbstractButton::clicked, this, [this] { state_.dismissBanner(); });
}

NotificationBanner::~NotificationBanner() { delete shadowLayer_.data(); }

QRect NotificationBanner::cardRect() const { return rect().marginsRemoved(shadowRoom); }

QRect NotificationBanner::iconTileRect() const { return iconTile_->geometry(); }

QRect NotificationBanner::barRect() const {
  const QRect card = cardRect();
  return {card.left(), card.top() + card.height() - 2, card.width(), 2};
}

void NotificationBanner::updateBar() {
  // The bar runs at the display's frame rate for the whole countdown; the
  // rest of the card, its shadows and its wrapped texts stay as they are.
  update(barRect());
}

void NotificationBanner::runBar(double seconds) {
  barAnimation_.stop();
  if (seconds <= 0) {
    barLeft_ = 0;
    updateBar();
    return;
  }
  barAnimation_.setStartValue(barLeft_);
  barAnimation_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
  barAnimation_.start();
}

void NotificationBanner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  runBar(BannerCountdown::total);
}

void NotificationBanner::enterEvent(QEnterEvent* event) {
  barAnimation_.stop();
  barLeft_ = countdown_.pause(clock_.uptime());
  updateBar();
  state_.pauseBanner();
  QWidget::enterEvent(event);
}

void NotificationBanner::leaveEvent(QEvent* event) {
  runBar(countdown_.resume(clock_.uptime()));
  state_.resumeBanner();
  QWidget::leaveEvent(event);
}

void NotificationBanner::paintShadows(QPainter& painter) const {
  const QRectF card = cardRect();
  ShadowPainter::paint(painter, card, 12, gray900At(0.12f), 15, QPointF(0, 10));
  ShadowPainter::paint(painter, card, 12, gray900At(0.06f), 3, QPointF(0, 2));
}

void NotificationBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();

  QPainterPath shape;
  shape.addRoundedRect(card, 12, 12);
  painter.save();
  painter.setClipPath(shape);
  painter.fillRect(card, Theme::cardBg);
  const Tint colors = tint(banner_.kind);
  const QRectF bar = barRect();
  painter.fillRect(QRectF(bar.left(), bar.top(), bar.width() * barLeft_, bar.height()), colors.bar);
  painter.restore();
  painter.setPen(QPen(Theme::gray200, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);

  const QRectF tile = iconTile_->geometry();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.bg);
  painter.drawRoundedRect(tile, 4, 4);
  LucideIcon::paint(painter, iconOf(banner_.kind), tile.center() - QPointF(8, 8), 16, colors.fg);
}

}  // namespace halvora
