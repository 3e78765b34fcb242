#include "app/views/kit/WrappingText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace halvora {

WrappingText::WrappingText(QString text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(color) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappingText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void WrappingText::setLineSpacing(double spacing) {
  lineSpacing_ = spacing;
  updateGeometry();
}

void WrappingText::setMaxLines(int lines) {
  maxLines_ = lines;
  updateGeometry();
}

void WrappingText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void WrappingText::setMaxTextWidth(int width) {
  maxTextWidth_ = width;
  updateGeometry();
}

double WrappingText::lineHeight() const { return QFontMetricsF(font()).height(); }

std::vector<WrappingText::Line> WrappingText::layout(double width) const {
  std::vector<Line> lines;
  if (text_.isEmpty()) return lines;
  width = std::min<double>(width, maxTextWidth_);
  // Control characters would draw as boxes or move the pen; line breaks
  // and tabs are kept as breaks and blanks.
  QString shown = text_;
  for (QChar& c : shown) {
    if (c == u'\n' || c == u'\r' || c == u'\u2028') c = QChar::LineSeparator;
    else if (c == u'\t') c = u' ';
    else if (c.category() == QChar::Other_Control) c = QChar(0xFFFD);
  }
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QTextLayout text(shown, font());
  text.setTextOption(option);
  text.beginLayout();
  while (true) {
    QTextLine line = text.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    QString part = shown.mid(line.textStart(), line.textLength());
    while (!part.isEmpty() && (part.back().isSpace() || part.back() == QChar::LineSeparator)) part.chop(1);
    lines.push_back({part, line.naturalTextWidth()});
  }
  text.endLayout();
  if (maxLines_ > 0 && static_cast<int>(lines.size()) > maxLines_) {
    const QFontMetricsF metrics(font());
    QString last = lines[maxLines_ - 1].text + QStringLiteral(" ") + lines[maxLines_].text;
    last = metrics.elidedText(last + QChar(0x2026), Qt::ElideRight, width);
    lines.resize(maxLines_);
    lines.back() = {last, metrics.horizontalAdvance(last)};
  }
  return lines;
}

int WrappingText::lineCount(int width) const { return static_cast<int>(layout(width).size()); }

int WrappingText::heightForWidth(int width) const {
  const auto count = static_cast<double>(layout(width).size());
  if (count == 0) return 0;
  return static_cast<int>(std::ceil(count * lineHeight() + (count - 1) * lineSpacing_));
}

QSize WrappingText::sizeHint() const {
  const QFontMetricsF metrics(font());
  double widest = 0;
  for (const QString& paragraph : text_.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(paragraph));
  const int width = static_cast<int>(std::ceil(std::min<double>(widest, maxTextWidth_)));
  return {width, heightForWidth(width)};
}

// Layouts ask heightForWidth() for the real height; the minimum only keeps
// one line, so a minimum taken at a narrow width cannot hold a tall one.
QSize WrappingText::minimumSizeHint() const {
  return {0, text_.isEmpty() ? 0 : static_cast<int>(std::ceil(lineHeight()))};
}

void WrappingText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(color_);
  const QFontMetricsF metrics(font());
  const double column = std::min<double>(width(), maxTextWidth_);
  const double left = (alignment_ & Qt::AlignHCenter) ? (width() - column) / 2 : 0;
  double y = metrics.ascent();
  for (const Line& line : layout(width())) {
    double x = left;
    if (alignment_ & Qt::AlignHCenter) x += (column - line.width) / 2;
    if (alignment_ & Qt::AlignRight) x += column - line.width;
    painter.drawText(QPointF(x, y), line.text);
    y += lineHeight() + lineSpacing_;
  }
}

}  // namespace halvora
