#pragma once

#include <QLabel>

namespace halvora {

// A one-line plain-text label that, when its text is wider than the label,
// draws it cut at the end of a whole character followed by "…", as the
// list rows do, rather than clipped mid-letter at the edge.
class ElidingLabel : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent = nullptr);

  // The text as drawn at the label's current width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvora
