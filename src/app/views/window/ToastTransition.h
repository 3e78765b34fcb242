#pragma once

#include <QPoint>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace halvora {

class SnapshotFadeEffect;

// How a toast enters and leaves the window: fading in while it rises the
// last 8 px into place, fading out while it sinks 8 px, 0.18 s ease-out
// each way; its shadow, a widget of its own that follows it, fades with it.
// Each fade draws one picture of the toast taken as it begins (the
// countdown bar runs on beneath it); fully in, the toast and its shadow
// paint themselves with no effect. A toast that has left is deleted.
class ToastTransition : public QVariantAnimation {
 public:
  static constexpr int durationMs = 180;
  static constexpr int drop = 8;

  // Starts the entrance of `toast`, which it then keeps track of.
  explicit ToastTransition(QWidget& toast, QWidget* shadow = nullptr, QObject* parent = nullptr);

  // Where the toast rests when fully in.
  void setRestingPlace(QPoint place);
  // Fades and sinks the toast from where it is now, then deletes it.
  void leave();
  QWidget* toast() const { return toast_; }
  bool leaving() const { return leaving_; }

 private:
  void apply(double shown);

  QPointer<QWidget> toast_;
  QPointer<QWidget> shadow_;
  QPoint place_;
  bool leaving_ = false;
};

}  // namespace halvora
