#include "app/views/kit/EmptyHintButton.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double padX = 4;
constexpr double padY = 2;
constexpr double spacing = 6;
constexpr double keyHeight = 18;
constexpr double keyPad = 6;

const QFont& keyFont() {
  static const QFont font = [] {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    return mono;
  }();
  return font;
}

const QFont& labelFont() { return AppFont::inter(13, AppFont::W::regular); }

}  // namespace

EmptyHintButton::EmptyHintButton(EmptyHint hint, QWidget* parent) : HoverButton(parent), hint_(std::move(hint)) {
  setText(hint_.label);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (hint_.action) hint_.action();
  });
}

double EmptyHintButton::keyCapWidth() const {
  return hint_.key ? QFontMetricsF(keyFont()).horizontalAdvance(*hint_.key) + 2 * keyPad : 0;
}

QSize EmptyHintButton::sizeHint() const {
  const double label = QFontMetricsF(labelFont()).horizontalAdvance(hint_.label);
  const double key = hint_.key ? keyCapWidth() + spacing : 0;
  const double height = std::max(keyHeight, QFontMetricsF(labelFont()).height());
  return {static_cast<int>(std::ceil(2 * padX + key + label)), static_cast<int>(std::ceil(2 * padY + height))};
}

QSize EmptyHintButton::minimumSizeHint() const { return sizeHint(); }

void EmptyHintButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  if (hover()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::gray50);
    painter.drawRoundedRect(bounds, 6, 6);
  }
  double x = padX;
  const double middle = bounds.height() / 2;
  if (hint_.key) {
    const QRectF cap(x, middle - keyHeight / 2, keyCapWidth(), keyHeight);
    painter.setPen(QPen(Theme::gray200, 1));
    painter.setBrush(Theme::cardBg);
    painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
    // The key's lower lip.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::gray200);
    painter.drawRect(QRectF(cap.left() + 3, cap.bottom() - 1, cap.width() - 6, 1));
    painter.setFont(keyFont());
    painter.setPen(Theme::gray700);
    painter.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, *hint_.key);
    x += cap.width() + spacing;
  }
  const QFontMetricsF metrics(labelFont());
  const QRectF label(x, 0, metrics.horizontalAdvance(hint_.label), bounds.height());
  painter.setFont(labelFont());
  painter.setPen(hover() ? Theme::gray900 : Theme::gray500);
  painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, hint_.label);
  if (!hint_.key) {
    const double baseline = middle + (metrics.ascent() - metrics.descent()) / 2;
    painter.setPen(QPen(Theme::gray300, 1));
    painter.drawLine(QPointF(label.left(), baseline + 2.5), QPointF(label.right(), baseline + 2.5));
  }
}

}  // namespace halvora
