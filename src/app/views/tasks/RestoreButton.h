#pragma once

#include <functional>

#include "app/views/kit/HoverButton.h"

namespace halvora {

// The orange "Unarchive" capsule of an archived task's row. It keeps its
// natural size: a narrow row never squeezes it.
class RestoreButton : public HoverButton {
 public:
  static constexpr int buttonHeight = 28;

  explicit RestoreButton(std::function<void()> action, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvora
