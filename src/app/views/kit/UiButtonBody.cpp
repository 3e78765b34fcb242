#include "app/views/kit/UiButtonBody.h"

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {

UiButtonBody::Colors UiButtonBody::colors() const {
  const bool active = enabled && (hover || isPressed);
  switch (style.weight) {
    case UiButtonStyle::Weight::primary:
      return {Qt::white, active ? QColor::fromRgb(230, 95, 0) : Theme::orange, Qt::transparent};
    case UiButtonStyle::Weight::neutral: {
      const bool on = style.pressed;
      return {active || on ? Theme::gray900 : Theme::gray700,
              on ? Theme::gray100 : (active ? Theme::gray50 : Theme::cardBg),
              active || on ? Theme::gray300 : Theme::gray200};
    }
    case UiButtonStyle::Weight::ghost: {
      QColor fill = Theme::orange;
      fill.setAlphaF(active ? 0.1f : 0.0f);
      return {active ? Theme::orange : Theme::gray500, active ? fill : QColor(Qt::transparent), Qt::transparent};
    }
  }
  return {};
}

const QFont& UiButtonBody::font() const {
  return AppFont::inter(style.height <= 32 ? 13 : 14, AppFont::W::medium);
}

double UiButtonBody::sidePadding() const {
  if (style.width) return 0;
  return style.height <= 32 ? 10 : 14;
}

}  // namespace halvora
