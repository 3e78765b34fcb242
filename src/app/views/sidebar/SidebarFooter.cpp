#include "app/views/sidebar/SidebarFooter.h"

namespace halvora {

SidebarFooter::SidebarFooter(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {}

}  // namespace halvora
