#pragma once

#include <QImage>
#include <QWidget>

namespace halvora {

class AppState;
class SuspendedCard;

// Frosted glass over an imitation view: the content drawn once into a
// picture, blurred, laid down at 0.55 under a white veil at 0.35, and, when
// asked, the suspended card in the middle. The content never gets input;
// clicks on the glass reach nothing.
class SuspendedFrost : public QWidget {
 public:
  // Takes `content` over as a hidden child that is only ever drawn.
  SuspendedFrost(AppState& state, QWidget* content, bool card, QWidget* parent = nullptr);

  void setCardShown(bool shown);
  // The card, whether shown or not.
  SuspendedCard* card() const { return card_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeCard();
  const QImage& frosted();

  QWidget* content_;
  SuspendedCard* card_;
  QImage frosted_;
};

}  // namespace halvora
