#pragma once

#include "app/views/kit/EmptyHint.h"
#include "app/views/kit/HoverButton.h"

namespace halvora {

// One hint of an empty state as a plain link-like button: the key cap when
// the hint has a key, else an underlined label; darker and on a light fill
// while hovered.
class EmptyHintButton : public HoverButton {
 public:
  explicit EmptyHintButton(EmptyHint hint, QWidget* parent = nullptr);

  const EmptyHint& hint() const { return hint_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double keyCapWidth() const;

  EmptyHint hint_;
};

}  // namespace halvora
