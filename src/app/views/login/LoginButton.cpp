#include "app/views/login/LoginButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

constexpr double spinnerSize = 16;
constexpr double spacing = 8;

}  // namespace

LoginButton::LoginButton(QWidget* parent) : QAbstractButton(parent) {
  setText(QStringLiteral("Login"));
  setFont(AppFont::inter(16, AppFont::W::semibold));
  setFixedHeight(42);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(900);
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void LoginButton::setBusy(bool busy) {
  busy_ = busy;
  setText(busy ? QStringLiteral("Logging in...") : QStringLiteral("Login"));
  setEnabled(!busy);
  if (busy && spin_.state() != QAbstractAnimation::Running) spin_.start();
  if (!busy) spin_.stop();
  update();
}

void LoginButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity());
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::orange);
  painter.drawRoundedRect(QRectF(rect()), 4, 4);

  const QFontMetricsF metrics(font());
  const double label = metrics.horizontalAdvance(text());
  const double content = label + (busy_ ? spinnerSize + spacing : 0);
  double x = (width() - content) / 2;
  if (busy_) {
    const QRectF spinner(x + 1, (height() - spinnerSize) / 2 + 1, spinnerSize - 2, spinnerSize - 2);
    QColor track = Qt::white;
    track.setAlphaF(0.3f);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(spinner);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    const int start = static_cast<int>(-spin_.currentValue().toDouble() * 16);
    painter.drawArc(spinner, start, 90 * 16);
    x += spinnerSize + spacing;
  }
  painter.setFont(font());
  painter.setPen(Qt::white);
  painter.drawText(QRectF(x, 0, label + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace halvora
