#include "app/views/tasks/AutoMoveQuestion.h"

#include <QPainter>
#include <QTextOption>
#include <cmath>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

namespace {

const QFont& baseFont() { return AppFont::inter(13, AppFont::W::regular); }

// Breaks inside a name wrap the question instead of showing as boxes.
QString withLineBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) c = QChar::LineSeparator;
  }
  return text;
}

}  // namespace

AutoMoveQuestion::AutoMoveQuestion(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void AutoMoveQuestion::setQuestion(const QString& taskTitle, const QString& sectionName, const QColor& dot) {
  const QString title = withLineBreaks(taskTitle);
  const QString name = withLineBreaks(sectionName);
  dot_ = dot;
  formats_.clear();
  text_.clear();
  const auto run = [this](const QString& part, std::optional<QFont> font, std::optional<QColor> color) {
    QTextCharFormat format;
    if (font) format.setFont(*font);
    format.setForeground(color.value_or(Theme::orange900));
    formats_.append({static_cast<int>(text_.size()), static_cast<int>(part.size()), format});
    text_ += part;
  };
  run(QStringLiteral("Move "), std::nullopt, std::nullopt);
  run(title, AppFont::inter(13, AppFont::W::bold), std::nullopt);
  run(QStringLiteral(" to "), std::nullopt, std::nullopt);
  run(QStringLiteral("\u25CF "), std::nullopt, dot);
  run(name, AppFont::inter(13, AppFont::W::semibold), std::nullopt);
  run(QStringLiteral(" now that you've started it?"), std::nullopt, std::nullopt);
  updateGeometry();
  update();
}

double AutoMoveQuestion::layOut(QTextLayout& layout, double width) const {
  layout.setFont(baseFont());
  layout.setFormats(formats_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  double y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

int AutoMoveQuestion::lineCount(int width) const {
  QTextLayout layout(text_);
  layOut(layout, width);
  return layout.lineCount();
}

int AutoMoveQuestion::heightForWidth(int width) const {
  QTextLayout layout(text_);
  return static_cast<int>(std::ceil(layOut(layout, width)));
}

QSize AutoMoveQuestion::sizeHint() const { return {300, heightForWidth(300)}; }

QSize AutoMoveQuestion::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 1))}; }

void AutoMoveQuestion::paintEvent(QPaintEvent*) {
  QTextLayout layout(text_);
  layOut(layout, width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Theme::orange900);
  layout.draw(&painter, QPointF(0, 0));
}

}  // namespace halvora
