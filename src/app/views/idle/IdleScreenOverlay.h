#pragma once

#include <QPixmap>
#include <functional>

#include "app/views/idle/IdleOverlayView.h"

namespace halvora {

class IdleCardView;

// What an idle panel shows on its screen: the scrim over everything and the
// idle card, with its drop shadow, in the middle.
class IdleScreenOverlay : public IdleOverlayView {
 public:
  // `claim` goes to the card (see IdleCardView).
  IdleScreenOverlay(AppState& state, std::function<bool()> claim, QWidget* parent = nullptr);

  IdleCardView* card() const { return card_; }

  // The column of a panel of `size` that the card stays within whatever its
  // height: the card's width, centred, the panel's whole height.
  static QRect cardColumn(QSize size);

  // Without a compositor the translucent scrim would reach the screen as a
  // near-black one and the card's softened corners as grey: the panel is
  // then cut to every pixel the card touches and shows nothing else, and
  // the corners are painted over `behind`, the picture of what lies under
  // the card's column, taken before the panel shows. For good.
  void dropBackdrop(QPixmap behind);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeCard();

  IdleCardView* card_;
  bool backdrop_ = true;
  QPixmap behind_;
};

}  // namespace halvora
