#pragma once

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

  // Without a compositor the translucent scrim would show as a near-black
  // screen: without the backdrop the panel is cut to the card's shape and
  // only the card shows. On by default.
  void setBackdrop(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeCard();

  IdleCardView* card_;
  bool backdrop_ = true;
};

}  // namespace halvora
