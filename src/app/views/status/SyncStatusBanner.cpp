#include "app/views/status/SyncStatusBanner.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/services/SyncStatus.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/HoverButton.h"
#include "app/views/status/BannerShadowLayer.h"
#include "app/views/status/BannerSymbol.h"

namespace halvora {
namespace {

using Kind = SyncStatusBanner::Kind;

const QColor kRed = QColor::fromRgb(248, 113, 113);
const QColor kAmber = QColor::fromRgb(245, 158, 11);
const QColor kOrange = QColor::fromRgb(255, 106, 0);
const QColor kGreen = QColor::fromRgb(34, 197, 94);
const QColor kSlate400 = QColor::fromRgb(148, 163, 184);
const QColor kSlate300 = QColor::fromRgb(203, 213, 225);
const QColor kSlate900 = QColor::fromRgb(15, 23, 42);

constexpr double kPadX = 20;
constexpr double kPadY = 16;
constexpr double kIcon = 40;
constexpr double kIconGap = 14;
constexpr double kTitleGap = 3;
constexpr double kBarGap = 14;
constexpr double kBarHeight = 6;
constexpr double kBarMinFill = 8;
constexpr double kRadius = 16;
constexpr double kSymbol = 20;   // the platform's symbols at 18 pt
constexpr double kSpinner = 16;  // the platform's small spinner
constexpr int kCloseSize = 14;
constexpr double kXmark = 9;     // the cross at 11 pt
constexpr double kTextWidth = SyncStatusBanner::cardWidth - 2 * kPadX - kIcon - kIconGap;
constexpr int kShadowBlur = 30;
constexpr double kShadowDown = 12;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

QColor accent(Kind kind) {
  switch (kind) {
    case Kind::clockSkew:
    case Kind::offline:
      return kRed;
    case Kind::clockHold:
    case Kind::error:
      return kAmber;
    case Kind::running:
      return kOrange;
    case Kind::success:
      return kGreen;
  }
  return kOrange;
}

BannerSymbol::Shape symbol(Kind kind) {
  switch (kind) {
    case Kind::clockSkew:
      return BannerSymbol::Shape::clockBadgeExclamation;
    case Kind::clockHold:
      return BannerSymbol::Shape::clockArrowCirclepath;
    case Kind::offline:
      return BannerSymbol::Shape::wifiSlash;
    case Kind::success:
      return BannerSymbol::Shape::checkmarkCircleFill;
    case Kind::running:  // drawn as the spinner instead
    case Kind::error:
      return BannerSymbol::Shape::exclamationTriangleFill;
  }
  return BannerSymbol::Shape::exclamationTriangleFill;
}

QPainterPath cardShape(const QRectF& rect) {
  QPainterPath path;
  path.addRoundedRect(rect, kRadius, kRadius);
  return path;
}

// The plain cross that closes the offline card.
class CloseButton final : public HoverButton {
 public:
  explicit CloseButton(QWidget* parent) : HoverButton(parent) {
    setFixedSize(kCloseSize, kCloseSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF box((width() - kXmark) / 2, (height() - kXmark) / 2, kXmark, kXmark);
    BannerSymbol::paint(painter, BannerSymbol::Shape::xmark, box, kSlate400);
  }
};

}  // namespace

SyncStatusBanner::SyncStatusBanner(SyncStatus& sync, Executor& main, QWidget* parent)
    : QWidget(parent),
      sync_(sync),
      main_(main),
      seenToken_(sync.token()),
      seenOnline_(sync.isOnline()),
      presenceAnimation_(this, "presence"),
      barAnimation_(this, "barFraction"),
      closeButton_(new CloseButton(this)),
      shadowLayer_(new BannerShadowLayer([this](QPainter& painter) { paintShadow(painter); }, parent)),
      alive_(std::make_shared<SyncStatusBanner*>(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  presenceAnimation_.setDuration(250);
  presenceAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
  barAnimation_.setDuration(400);
  barAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
  spinner_.setStartValue(0.0);
  spinner_.setEndValue(360.0);
  spinner_.setDuration(1000);
  spinner_.setLoopCount(-1);
  connect(&spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    spinnerAngle_ = value.toDouble();
    update();
  });
  connect(&presenceAnimation_, &QAbstractAnimation::finished, this, [this] { setPresence(presence_); });
  connect(closeButton_, &QAbstractButton::clicked, this, [this] {
    offlineDismissed_ = true;
    refresh();
  });

  shown_ = kind();
  presence_ = shown_ ? 1 : 0;
  barFraction_ = progressFraction();
  // SyncStatus writes several values for one change (the token last), so
  // the banner looks once per turn of the main executor, at the whole change.
  subscription_ = sync_.onChange([this] {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    main_.async([weak = std::weak_ptr<SyncStatusBanner*>(alive_)] {
      if (auto self = weak.lock()) {
        (*self)->refreshQueued_ = false;
        (*self)->refresh();
      }
    });
  });
  restartHiding();
  relayout();
  shadowLayer_->track(*this);
}

SyncStatusBanner::~SyncStatusBanner() {
  hiding_.cancel();
  delete shadowLayer_.data();
}

std::optional<Kind> SyncStatusBanner::kind() const {
  if (sync_.clockSkewed()) return Kind::clockSkew;
  if (!sync_.isOnline() && !offlineDismissed_) return Kind::offline;
  if (sync_.clockHold()) return Kind::clockHold;
  if (sync_.token() == hiddenToken_) return std::nullopt;
  switch (sync_.phase()) {
    case SyncPhase::idle:
      return std::nullopt;
    case SyncPhase::running:
      return Kind::running;
    case SyncPhase::success:
      return Kind::success;
    case SyncPhase::error:
      return Kind::error;
  }
  return std::nullopt;
}

std::int64_t SyncStatusBanner::skewMinutes(double skewSeconds) {
  return std::max<std::int64_t>(1, std::llround(skewSeconds / 60));
}

bool SyncStatusBanner::looksLikeTimeZone(double skewSeconds) {
  if (skewSeconds < 1500) return false;
  const double quarters = std::round(skewSeconds / 900);
  return std::abs(skewSeconds - 900 * quarters) <= 120;
}

QString SyncStatusBanner::title(Kind kind, double skewSeconds) {
  switch (kind) {
    case Kind::clockSkew:
      return looksLikeTimeZone(skewSeconds) ? QStringLiteral("Your computer's time zone is wrong")
                                            : QStringLiteral("Your computer's clock is wrong");
    case Kind::clockHold:
      return QStringLiteral("Waiting for your computer's clock");
    case Kind::offline:
      return QStringLiteral("You are offline");
    case Kind::running:
      return QStringLiteral("Sync in progress");
    case Kind::success:
      return QStringLiteral("All caught up");
    case Kind::error:
      return QStringLiteral("Sync paused");
  }
  return {};
}

QString SyncStatusBanner::description(Kind kind) const {
  switch (kind) {
    case Kind::clockSkew: {
      const double seconds = sync_.skewSeconds();
      if (looksLikeTimeZone(seconds))
        return QStringLiteral(
            "The time on this computer looks right, but its time zone is set to a different region, so tracked "
            "time can't be saved to the server. Fix it in your system's date and time settings: choose your real "
            "time zone and turn on automatic date and time. Your time is kept safely on this device and will sync "
            "once this is corrected.");
      return QStringLiteral("This computer's clock is about ") + QString::number(skewMinutes(seconds)) +
             QStringLiteral(
                 " minute(s) ahead, so tracked time can't be saved to the server. Fix it in your system's date and "
                 "time settings: turn on automatic date and time. Your time is kept safely on this device and will "
                 "sync once the clock is corrected.");
    }
    case Kind::clockHold:
      return QStringLiteral(
          "Your computer's clock just jumped back a little (automatic time sync correcting drift). Your tracked time is "
          "safe on this device and will sync by itself within a couple of minutes - nothing to do.");
    case Kind::offline:
      return QStringLiteral(
          "Any tracked time or tasks will be saved locally and synced automatically once you reconnect.");
    case Kind::running:
    case Kind::success:
    case Kind::error:
      return QString::fromStdString(sync_.message());
  }
  return {};
}

double SyncStatusBanner::progressFraction() const {
  if (sync_.total() < 1) return 0;
  return std::min(1.0, static_cast<double>(sync_.completed() + sync_.failed()) / static_cast<double>(sync_.total()));
}

bool SyncStatusBanner::showsProgressBar() const { return shown_ == Kind::running && sync_.total() >= 1; }

double SyncStatusBanner::barFillWidth() const { return std::max(kBarMinFill, barWidth * barFraction_); }

void SyncStatusBanner::refresh() {
  const std::int64_t token = sync_.token();
  const bool tokenChanged = token != seenToken_;
  seenToken_ = token;
  if (sync_.isOnline() && !seenOnline_) offlineDismissed_ = false;
  seenOnline_ = sync_.isOnline();
  if (tokenChanged) restartHiding();

  const std::optional<Kind> now = kind();
  if (now) shown_ = now;
  const double target = now ? 1 : 0;
  // Only a change of the token moves the card; the user's close and the
  // timed hiding take it away at once.
  presenceAnimation_.stop();
  if (tokenChanged && presence_ != target) {
    presenceAnimation_.setStartValue(presence_);
    presenceAnimation_.setEndValue(target);
    presenceAnimation_.start();
  } else {
    setPresence(target);
  }
  if (const double fraction = progressFraction(); fraction != barAnimation_.endValue().toDouble()) {
    barAnimation_.stop();
    barAnimation_.setStartValue(barFraction_);
    barAnimation_.setEndValue(fraction);
    barAnimation_.start();
  }
  if (shown_ == Kind::running && now) spinner_.start();
  else spinner_.stop();
  relayout();
}

void SyncStatusBanner::restartHiding() {
  hiding_.cancel();
  if (!sync_.isOnline()) return;
  const SyncPhase phase = sync_.phase();
  if (phase != SyncPhase::success && phase != SyncPhase::error) return;
  const std::int64_t token = sync_.token();
  const Millis wait = phase == SyncPhase::success ? Millis(4000) : Millis(6000);
  hiding_ = main_.asyncAfter(wait, [weak = std::weak_ptr<SyncStatusBanner*>(alive_), token] {
    auto self = weak.lock();
    if (!self || (*self)->sync_.token() != token) return;
    (*self)->hiddenToken_ = token;
    (*self)->refresh();
  });
}

void SyncStatusBanner::setPresence(double presence) {
  presence_ = presence;
  // Once out of sight the last card is dropped; while sliding out it stays.
  if (presence_ == 0 && presenceAnimation_.state() != QAbstractAnimation::Running) shown_ = kind();
  relayout();
}

void SyncStatusBanner::setBarFraction(double fraction) {
  barFraction_ = fraction;
  update();
}

double SyncStatusBanner::titleRowHeight() const {
  const double title = QFontMetricsF(AppFont::inter(15, AppFont::W::semibold)).height();
  return shown_ == Kind::offline ? std::max<double>(title, kCloseSize) : title;
}

double SyncStatusBanner::textHeight() const {
  if (!shown_) return 0;
  const QFontMetricsF metrics(AppFont::inter(12, AppFont::W::regular));
  return metrics.boundingRect(QRectF(0, 0, kTextWidth, 1e6), Qt::TextWordWrap, description(*shown_)).height();
}

double SyncStatusBanner::cardHeight() const {
  const double row = std::max(kIcon, titleRowHeight() + kTitleGap + textHeight());
  const double bar = showsProgressBar() ? kBarGap + kBarHeight : 0;
  return kPadY + row + bar + kPadY;
}

QRectF SyncStatusBanner::cardRect() const { return QRectF(sideMargin, topMargin, cardWidth, cardHeight()); }

void SyncStatusBanner::relayout() {
  const QRectF card = cardRect();
  setFixedSize(cardWidth + 2 * sideMargin, static_cast<int>(std::ceil(card.bottom())) + bottomSpace);
  // Out of sight it lies over the window's content without catching its
  // clicks; in sight only the card catches them.
  setAttribute(Qt::WA_TransparentForMouseEvents, presence_ == 0);
  setMask(QRegion(slidCardRect().toAlignedRect()));
  if (shadowLayer_) shadowLayer_->update();
  closeButton_->setVisible(shown_ == Kind::offline && presence_ > 0);
  const double titleTop = slidCardRect().top() + kPadY;
  closeButton_->move(static_cast<int>(card.right() - kPadX - kCloseSize),
                     static_cast<int>(std::round(titleTop + (titleRowHeight() - kCloseSize) / 2)));
  update();
}

const QImage& SyncStatusBanner::shadow() {
  const QSize size(cardWidth + 2 * kShadowBlur, static_cast<int>(std::ceil(cardHeight())) + 2 * kShadowBlur);
  if (shadow_.size() == size) return shadow_;
  QImage shape(size, QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  {
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(cardShape(QRectF(kShadowBlur, kShadowBlur, cardWidth, cardHeight())), withAlpha(kSlate900, 0.55));
  }
  // Qt blurs only through a graphics effect, so the shape goes through a scene.
  QGraphicsScene scene;
  auto* item = scene.addPixmap(QPixmap::fromImage(shape));
  auto* blur = new QGraphicsBlurEffect();
  blur->setBlurRadius(kShadowBlur);
  blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
  item->setGraphicsEffect(blur);
  shadow_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
  shadow_.fill(Qt::transparent);
  QPainter painter(&shadow_);
  scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
  return shadow_;
}

QRectF SyncStatusBanner::slidCardRect() const {
  const QRectF card = cardRect();
  // Slides down by the card's height and the space below it: out of sight.
  return card.translated(0, (1 - presence_) * (card.height() + bottomSpace));
}

void SyncStatusBanner::paintShadow(QPainter& painter) {
  if (!shown_ || presence_ <= 0) return;
  painter.setOpacity(presence_);
  const QRectF card = slidCardRect();
  painter.drawImage(QPointF(card.left() - kShadowBlur, card.top() - kShadowBlur + kShadowDown), shadow());
}

void SyncStatusBanner::paintEvent(QPaintEvent*) {
  if (!shown_ || presence_ <= 0) return;
  const Kind kind = *shown_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setOpacity(presence_);
  const QRectF card = slidCardRect();

  const QPainterPath shape = cardShape(card);
  painter.fillPath(shape, withAlpha(kSlate900, 0.95));
  painter.setPen(QPen(withAlpha(kSlate400, 0.25), 1));
  painter.drawPath(cardShape(card.adjusted(0.5, 0.5, -0.5, -0.5)));

  // The icon circle and its symbol.
  const QRectF circle(card.left() + kPadX, card.top() + kPadY, kIcon, kIcon);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(accent(kind), 0.15));
  painter.drawEllipse(circle);
  if (kind == Kind::running) {
    const QRectF box(circle.center() - QPointF(kSpinner / 2, kSpinner / 2), QSizeF(kSpinner, kSpinner));
    BannerSymbol::paintSpinner(painter, box, accent(kind), spinnerAngle_);
  } else {
    const QRectF box(circle.center() - QPointF(kSymbol / 2, kSymbol / 2), QSizeF(kSymbol, kSymbol));
    BannerSymbol::paint(painter, symbol(kind), box, accent(kind));
  }

  // The title row and the text beside the icon.
  const double textLeft = circle.right() + kIconGap;
  const double titleWidth = kind == Kind::offline ? kTextWidth - kCloseSize - 8 : kTextWidth;
  const QFont& titleFont = AppFont::inter(15, AppFont::W::semibold);
  painter.setFont(titleFont);
  painter.setPen(Qt::white);
  const QRectF titleRow(textLeft, card.top() + kPadY, titleWidth, titleRowHeight());
  painter.drawText(titleRow, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(title(kind, sync_.skewSeconds()), Qt::ElideRight, titleWidth));
  painter.setFont(AppFont::inter(12, AppFont::W::regular));
  painter.setPen(kSlate300);
  painter.drawText(QRectF(textLeft, titleRow.bottom() + kTitleGap, kTextWidth, textHeight()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description(kind));

  if (showsProgressBar()) {
    const double rowHeight = std::max(kIcon, titleRowHeight() + kTitleGap + textHeight());
    const QRectF track(card.left() + kPadX, card.top() + kPadY + rowHeight + kBarGap, barWidth, kBarHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(kSlate400, 0.2));
    painter.drawRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
    const QRectF fill(track.topLeft(), QSizeF(barFillWidth(), kBarHeight));
    // The glow: widening rings of the fill colour, fainter outwards.
    for (int ring = 6; ring >= 1; ring -= 1) {
      painter.setBrush(withAlpha(kOrange, 0.6 * 0.12 * (7 - ring) / 6));
      painter.drawRoundedRect(fill.adjusted(-ring, -ring, ring, ring), kBarHeight / 2 + ring, kBarHeight / 2 + ring);
    }
    painter.setBrush(kOrange);
    painter.drawRoundedRect(fill, kBarHeight / 2, kBarHeight / 2);
  }
}

}  // namespace halvora
