#include "app/views/idle/IdleOverlayView.h"

namespace halvora {

IdleOverlayView::IdleOverlayView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {}

}  // namespace halvora
