#pragma once

#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/state/Subscription.h"
#include "platform/dispatch/Executor.h"

namespace halvora {

class BannerShadowLayer;
class HoverButton;
class SyncStatus;

// The floating card near the bottom of the main window that tells the user,
// one message at a time, that the clock is wrong, that tracked time waits
// for the clock, that the network is gone, or how the retry of unsent
// tracked time goes. It reads SyncStatus and two states of its own (the
// token of the finished sync card it last hid, and whether the user closed
// the offline card) and changes nothing outside itself.
//
// The widget is as wide as the 380-px card plus room for its shadow at the
// sides and top; its bottom edge belongs on the window's bottom edge, with
// the card 16 px above it. Only the card catches clicks: the shadow is
// painted by a layer under the widget that lets them through, so the
// window's buttons beside and under the shadow stay pressable. It slides
// and fades in and out when SyncStatus's token changes; finished sync cards
// hide after 4 s (success) or 6 s (error) while online, timed on the main
// executor.
class SyncStatusBanner : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double presence READ presence WRITE setPresence)
  Q_PROPERTY(double barFraction READ barFraction WRITE setBarFraction)

 public:
  enum class Kind { clockSkew, clockHold, offline, running, success, error };

  static constexpr int cardWidth = 380;
  static constexpr int sideMargin = 30;   // shadow room left and right
  static constexpr int topMargin = 18;    // shadow room above the card
  static constexpr int bottomSpace = 16;  // between the card and the window's edge
  static constexpr int barWidth = cardWidth - 40;

  SyncStatusBanner(SyncStatus& sync, Executor& main, QWidget* parent = nullptr);
  ~SyncStatusBanner() override;

  // The card the current state calls for, or none.
  std::optional<Kind> kind() const;
  static QString title(Kind kind, double skewSeconds);
  QString description(Kind kind) const;
  // The minutes of the clock text: the skew rounded, at least 1.
  static std::int64_t skewMinutes(double skewSeconds);
  // A skew of at least 1500 s within 120 s of a whole number of quarter hours
  // is a wrong time zone rather than a wrong clock.
  static bool looksLikeTimeZone(double skewSeconds);
  // How far the retry is, 0 to 1.
  double progressFraction() const;

  // The card's place when fully in, in the widget's coordinates.
  QRectF cardRect() const;
  // The bar's fill width as drawn now, never below 8 px.
  double barFillWidth() const;
  bool showsProgressBar() const;
  HoverButton* closeButton() const { return closeButton_; }
  std::int64_t hiddenToken() const { return hiddenToken_; }
  bool offlineDismissed() const { return offlineDismissed_; }

  double presence() const { return presence_; }
  void setPresence(double presence);
  double barFraction() const { return barFraction_; }
  void setBarFraction(double fraction);
  QPropertyAnimation& presenceAnimation() { return presenceAnimation_; }
  QPropertyAnimation& barAnimation() { return barAnimation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void restartHiding();
  void relayout();
  double cardHeight() const;
  double titleRowHeight() const;
  double textHeight() const;
  const QImage& shadow();
  // The card's place as drawn now, sliding in or out.
  QRectF slidCardRect() const;
  void paintShadow(QPainter& painter);

  SyncStatus& sync_;
  Executor& main_;
  std::int64_t hiddenToken_ = -1;
  bool offlineDismissed_ = false;

  std::int64_t seenToken_;
  bool seenOnline_;
  bool refreshQueued_ = false;
  std::optional<Kind> shown_;  // drawn, also while sliding out
  double presence_ = 0;
  double barFraction_ = 0;
  double spinnerAngle_ = 0;
  QPropertyAnimation presenceAnimation_;
  QPropertyAnimation barAnimation_;
  QVariantAnimation spinner_;
  HoverButton* closeButton_;
  TimerHandle hiding_;
  QImage shadow_;
  QPointer<BannerShadowLayer> shadowLayer_;
  std::shared_ptr<SyncStatusBanner*> alive_;
  Subscription subscription_;
};

}  // namespace halvora
