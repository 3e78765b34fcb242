#pragma once

#include <QAbstractButton>

#include "app/views/kit/LucideIcon.h"

namespace halvora {

// One of the header's window buttons: a white icon at 16 px centred in a
// 24 x 24 square that takes the clicks, no hover look of its own, and a
// tooltip. It never takes the keyboard focus.
class HeaderButton : public QAbstractButton {
 public:
  HeaderButton(const LucideIcon::Elements& icon, const QString& help, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const LucideIcon::Elements& icon_;
};

}  // namespace halvora
