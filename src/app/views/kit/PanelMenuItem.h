#pragma once

#include <QColor>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "app/views/kit/LucideIcon.h"

namespace halvora {

// One entry of an in-window popup menu.
struct PanelMenuItem {
  enum class Tone { normal, success, danger };

  QUuid id = QUuid::createUuid();
  QString title{};
  std::optional<LucideIcon::Elements> icon{};
  std::optional<QColor> dot{};  // drawn instead of the icon when both are set
  Tone tone = Tone::normal;   // colours the row while the pointer is over it
  bool current = false;       // the entry matching the present state: check mark
  std::function<void()> action{};
};

}  // namespace halvora
