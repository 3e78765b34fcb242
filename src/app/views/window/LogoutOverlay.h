#pragma once

#include <QVariantAnimation>
#include <QWidget>

class QLabel;

namespace halvora {

// The dark layer over the whole window while a logout runs: a white
// spinner, "Signing out…" and "Saving your tracked time". It swallows every
// click, so nothing underneath can be used meanwhile.
class LogoutOverlay : public QWidget {
 public:
  static constexpr int spinnerSize = 32;

  explicit LogoutOverlay(QWidget* parent = nullptr);

  QLabel* title() const { return title_; }
  QLabel* detail() const { return detail_; }
  QRect spinnerRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QLabel* title_;
  QLabel* detail_;
  QVariantAnimation spin_;
  double angle_ = 0;
};

}  // namespace halvora
