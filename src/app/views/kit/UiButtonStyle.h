#pragma once

#include <optional>

namespace halvora {

// The kit's one button look, in three weights. `height` is exact and picks
// the font size and side padding; `width` fixes the width (none: label plus
// padding); `pressed` shows a neutral button toggled on whatever the pointer
// does and is ignored by the other weights.
struct UiButtonStyle {
  enum class Weight { primary, neutral, ghost };

  Weight weight = Weight::primary;
  double height = 40;
  std::optional<double> width{};
  bool pressed = false;
};

}  // namespace halvora
