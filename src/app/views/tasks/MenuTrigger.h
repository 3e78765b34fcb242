#pragma once

#include "app/views/kit/FrameBox.h"
#include "app/views/kit/HoverButton.h"

namespace halvora {

// The row's "more" button that opens the actions menu; its frame in the
// panel is kept for the menu to open beside it.
class MenuTrigger : public HoverButton {
 public:
  static constexpr int side = 32;

  explicit MenuTrigger(QWidget* parent = nullptr);

  void setMenuOpen(bool open);
  bool active() const { return hover() || menuOpen_; }
  const FrameBox& box() const { return box_; }

  QSize sizeHint() const override { return {side, side}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool menuOpen_ = false;
  FrameBox box_;
};

}  // namespace halvora
