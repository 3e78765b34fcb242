#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace halvora {

// A sibling laid under a floating card that paints the card's soft shadow
// and lets every click through. The card can then catch clicks on itself
// only: the shadow reaches well beyond it, over buttons of the window that
// stay visible and must stay pressable.
class BannerShadowLayer : public QWidget {
 public:
  using Painter = std::function<void(QPainter&)>;

  // `paint` draws the shadow in the layer's coordinates, which its owner
  // keeps equal to its own (see follow()).
  BannerShadowLayer(Painter paint, QWidget* parent);

  // Takes `card`'s parent, place, visibility and the place just under it.
  void follow(QWidget& card);
  // From now on follows `card` whenever it moves, resizes, shows, hides or
  // is restacked.
  void track(QWidget& card);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Painter paint_;
};

}  // namespace halvora
