#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace halvora {

// What the tray shows: the image, and while a timer runs today's time and
// the task's title. A tray has no room for text beside its icon, so that
// text becomes the icon's tooltip.
struct MenuBarLabel {
  static constexpr int titleLimit = 20;

  std::int64_t todaySeconds = 0;
  bool tracking = false;
  std::optional<std::string> taskTitle{};

  // "01:02:05  ·  title" (the title cut to 20 graphemes), the time alone
  // without a title; empty when no timer runs.
  QString text() const;
  // The text as a tooltip: shown literally, since Qt renders a tooltip that
  // looks like markup as rich text.
  QString toolTip() const;
  // TrayIcon's active image while tracking, else the inactive one.
  const QIcon& image() const;
};

}  // namespace halvora
