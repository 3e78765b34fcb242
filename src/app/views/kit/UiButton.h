#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <optional>

#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/UiButtonBody.h"
#include "app/views/kit/UiButtonStyle.h"

namespace halvora {

// A button painted in the kit's style, labelled with one line of text or
// with an icon. The whole rounded rectangle takes the clicks; hovering eases
// the colours in over 0.15 s, a press switches them at once.
class UiButton : public QAbstractButton {
 public:
  UiButton(const QString& text, UiButtonStyle style, QWidget* parent = nullptr);
  UiButton(LucideIcon::Elements icon, double iconSize, UiButtonStyle style, QWidget* parent = nullptr);

  const UiButtonStyle& style() const { return style_; }
  // For toggles: the neutral weight's toggled-on look.
  void setPressedLook(bool pressed);
  bool hover() const { return hover_; }
  // For icon buttons: another icon, and the icon turned clockwise about its
  // centre (a spinning refresh).
  void setIcon(LucideIcon::Elements icon);
  void setIconRotation(double degrees);
  double iconRotation() const { return iconRotation_; }

  // What is painted now, animation aside.
  UiButtonBody body() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void setUp();
  void setHover(bool hover);

  UiButtonStyle style_;
  std::optional<LucideIcon::Elements> icon_;
  double iconSize_ = 0;
  double iconRotation_ = 0;
  bool hover_ = false;
  QVariantAnimation hoverAnimation_;
};

}  // namespace halvora
