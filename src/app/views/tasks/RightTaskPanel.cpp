#include "app/views/tasks/RightTaskPanel.h"

namespace halvora {

RightTaskPanel::RightTaskPanel(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {}

}  // namespace halvora
