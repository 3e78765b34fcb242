#include "app/shell/minitimer/MiniTimerCard.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/shell/minitimer/MiniTimerPlayButton.h"
#include "app/state/AppState.h"
#include "app/views/TodaySecondsText.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/ShadowPainter.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"

namespace halvora {
namespace {

// Inside the card: 8 leading, 6 trailing, 8 above and below; the text
// column has 10 before it and 8 after it.
constexpr int contentTop = 12 + 8;
constexpr int contentHeight = 52 - 16;
constexpr int textLeft = 12 + 8 + 32 + 10;
constexpr int textRight = 12 + 280 - 6 - 28 - 28 - 8;
constexpr int timeHeight = 20;
constexpr int detailHeight = 15;
constexpr int textTop = contentTop + (contentHeight - timeHeight - detailHeight) / 2;
constexpr int dragThreshold = 2;

UiButton* smallButton(const LucideIcon::Elements& icon, const QString& help, QWidget* parent) {
  auto* button = new UiButton(icon, 14, {.weight = UiButtonStyle::Weight::ghost, .height = 28, .width = 28}, parent);
  button->setToolTip(help);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(28, 28);
  return button;
}

}  // namespace

MiniTimerCard::MiniTimerCard(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      playButton_(new MiniTimerPlayButton(this)),
      timeText_(new TodaySecondsText(state.clock(), QString(), this)),
      minusButton_(smallButton(LucideIcon::minus(), QStringLiteral("Hide until tracking starts again"), this)),
      closeButton_(smallButton(LucideIcon::x(),
                               QStringLiteral("Turn off the mini timer (the tray menu turns it back on)"), this)),
      binder_(state) {
  setFixedSize(size);
  setAttribute(Qt::WA_TranslucentBackground);
  playButton_->move(12 + 8, contentTop + (contentHeight - 32) / 2);
  closeButton_->move(12 + 280 - 6 - 28, contentTop + (contentHeight - 28) / 2);
  minusButton_->move(closeButton_->x() - 28, closeButton_->y());
  timeText_->setFont(AppFont::inter(16, AppFont::W::semibold));
  timeText_->setColor(Theme::gray950);
  timeText_->setGeometry(textLeft, textTop, textRight - textLeft, timeHeight);
  // Presses on the time belong to the card (drag, double click).
  timeText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(playButton_, &QAbstractButton::clicked, this, [this] {
    if (onToggle) onToggle();
  });
  connect(minusButton_, &QAbstractButton::clicked, this, [this] {
    if (onHide) onHide();
  });
  connect(closeButton_, &QAbstractButton::clicked, this, [this] {
    if (onClose) onClose();
  });
  connect(&binder_, &StateBinder::refreshed, this, &MiniTimerCard::refresh);
  refresh();
}

QString MiniTimerCard::detail(bool tracking, const std::optional<std::string>& projectName,
                              const std::optional<std::string>& taskTitle) {
  if (!tracking) return QStringLiteral("Not tracking · today");
  QStringList parts;
  for (const auto& part : {projectName, taskTitle})
    if (part && !part->empty()) parts << QString::fromStdString(*part);
  return parts.isEmpty() ? QStringLiteral("Tracking") : parts.join(QStringLiteral(" · "));
}

const QFont& MiniTimerCard::detailFont() { return AppFont::inter(12, AppFont::W::regular); }

QRect MiniTimerCard::detailRect() { return {textLeft, textTop + timeHeight, textRight - textLeft, detailHeight}; }

void MiniTimerCard::refresh() {
  const bool tracking = state_.isTracking();
  if (playButton_->tracking() != tracking) playButton_->setTracking(tracking);
  const QString detail = MiniTimerCard::detail(tracking, state_.trackingProjectName(), state_.trackingTaskTitle());
  if (detail != detail_) {
    detail_ = detail;
    const QRect area = detailRect();
    elidedDetail_ = QFontMetrics(detailFont()).elidedText(detail_, Qt::ElideRight, area.width());
    update(area);
  }
}

void MiniTimerCard::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card(cardRect);
  QColor shadow = Theme::gray900;
  shadow.setAlphaF(0.1f);
  ShadowPainter::paint(painter, card, 10, shadow, 4, {0, 2});
  painter.setPen(QPen(Theme::gray200, 1));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

  const QRect area = detailRect();
  if (!event->region().intersects(area)) return;
  painter.setFont(detailFont());
  painter.setPen(Theme::gray500);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, elidedDetail_);
}

void MiniTimerCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressedAt_ = event->globalPosition().toPoint();
  dragging_ = false;
}

void MiniTimerCard::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_) return;
  if (!dragging_ && QLineF(*pressedAt_, event->globalPosition()).length() < dragThreshold) return;
  dragging_ = true;
  if (onDrag) onDrag(false);
}

void MiniTimerCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressedAt_.reset();
  if (!dragging_) return;
  dragging_ = false;
  if (onDrag) onDrag(true);
}

void MiniTimerCard::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onOpen) onOpen();
}

}  // namespace halvora
