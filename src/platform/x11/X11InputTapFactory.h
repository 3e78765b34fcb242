#pragma once

#include <memory>
#include <string>

#include "platform/input/InputTap.h"

namespace halvora {

// Makes XInput2 taps: making one means opening the display, finding XInput
// 2.1 or later and selecting the raw events. Under Wayland no connection is
// tried and no tap is made.
class X11InputTapFactory final : public InputTapFactory {
 public:
  // $DISPLAY when `displayName` is empty.
  explicit X11InputTapFactory(std::string displayName = {}) : displayName_(std::move(displayName)) {}

  std::unique_ptr<InputTap> create(InputTapCallbacks callbacks) override;
  bool hasPermission() override;

 private:
  const std::string displayName_;
};

}  // namespace halvora
