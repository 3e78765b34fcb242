#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace halvora {

// Plain text that wraps to the width it is given, with extra space between
// lines. It never reads markup, so text from the server or the user shows
// exactly as written; a run without break opportunities wraps anywhere.
// With a line limit the last line is cut with an ellipsis.
class WrappingText : public QWidget {
 public:
  WrappingText(QString text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setLineSpacing(double spacing);
  void setMaxLines(int lines);
  void setAlignment(Qt::Alignment alignment);
  // The widest the text lays out; wider room stays empty.
  void setMaxTextWidth(int width);

  // How many lines the text takes at `width`.
  int lineCount(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Line {
    QString text;
    double width;
  };
  std::vector<Line> layout(double width) const;
  double lineHeight() const;

  QString text_;
  QColor color_;
  double lineSpacing_ = 0;
  int maxLines_ = 0;  // 0: no limit
  int maxTextWidth_ = QWIDGETSIZE_MAX;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace halvora
