#pragma once

#include <QColor>
#include <QString>
#include <QTextLayout>
#include <QWidget>

namespace halvora {

// The auto-move question: "Move <title> to ● <section> now that you've
// started it?" with the title bold, the section semibold and the dot in the
// section's colour. The names are laid out as plain text runs, never read
// as markup, and wrap anywhere when a word is wider than the box.
class AutoMoveQuestion : public QWidget {
 public:
  explicit AutoMoveQuestion(QWidget* parent = nullptr);

  void setQuestion(const QString& taskTitle, const QString& sectionName, const QColor& dot);
  const QString& text() const { return text_; }
  const QColor& dotColor() const { return dot_; }
  int lineCount(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lays the text out at `width`; returns the height used.
  double layOut(QTextLayout& layout, double width) const;

  QString text_;
  QList<QTextLayout::FormatRange> formats_;
  QColor dot_;
};

}  // namespace halvora
