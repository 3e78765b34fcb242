#pragma once

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/state/Banner.h"
#include "app/views/status/BannerShadowLayer.h"
#include "app/views/window/BannerCountdown.h"

namespace halvora {

class AppState;
class Clock;
class DismissButton;
class WrappingText;

// The in-app toast for one banner: an icon tile tinted by the kind, the
// title and body as plain text wrapping onto as many lines as they need, a
// dismiss button, and a countdown bar that empties over 3.5 s of unhovered
// time. Hovering freezes the bar and pauses the state object's dismissal;
// leaving resumes both. A new banner gets a new toast. The card is 320 wide;
// the widget adds room around it for the shadows, which a layer beneath
// paints: only the card itself catches the pointer.
class NotificationBanner : public QWidget {
 public:
  struct Tint {
    QColor bg;
    QColor fg;
    QColor bar;
  };
  static Tint tint(Banner::Kind kind);

  static constexpr int cardWidth = 320;
  // Room for the shadows around the card, in the widget.
  static constexpr QMargins shadowRoom{16, 8, 16, 26};

  NotificationBanner(AppState& state, Banner banner, Clock& clock, QWidget* parent = nullptr);
  ~NotificationBanner() override;

  const Banner& banner() const { return banner_; }
  QRect cardRect() const;
  double barLeft() const { return barLeft_; }
  const BannerCountdown& countdown() const { return countdown_; }
  const QVariantAnimation& barAnimation() const { return barAnimation_; }
  QRect iconTileRect() const;
  // The countdown bar along the card's bottom edge.
  QRect barRect() const;
  WrappingText* titleText() const { return title_; }
  WrappingText* bodyText() const { return body_; }
  DismissButton* dismissButton() const { return dismiss_; }
  // The sibling beneath that paints the card's shadows.
  BannerShadowLayer* shadowLayer() const { return shadowLayer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void runBar(double seconds);
  void updateBar();
  void paintShadows(QPainter& painter) const;

  AppState& state_;
  Banner banner_;
  Clock& clock_;
  BannerCountdown countdown_;
  double barLeft_ = 1;
  bool started_ = false;
  QVariantAnimation barAnimation_;
  QWidget* iconTile_;
  WrappingText* title_;
  WrappingText* body_ = nullptr;
  DismissButton* dismiss_;
  QPointer<BannerShadowLayer> shadowLayer_;
};

}  // namespace halvora
