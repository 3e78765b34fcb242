#pragma once

#include <QString>

namespace halvora {

// One entry of the tray menu as the state makes it: its text as the user
// reads it (before any "&" is doubled for Qt), whether it is listed,
// clickable and ticked. Dividers have no text and are never clickable.
struct MenuBarItem {
  QString text{};
  bool shown = true;
  bool enabled = false;
  bool checked = false;

  bool operator==(const MenuBarItem&) const = default;
};

}  // namespace halvora
