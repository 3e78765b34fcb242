#include "app/views/screens/SuspendedView.h"

namespace halvora {

SuspendedView::SuspendedView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {}

}  // namespace halvora
