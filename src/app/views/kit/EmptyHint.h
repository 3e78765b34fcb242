#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace halvora {

// A one-click suggestion under an empty list: an optional key cap (a
// shortcut), a label and what the click does. Every hint made has its own id.
struct EmptyHint {
  EmptyHint(std::optional<QString> key, QString label, std::function<void()> action)
      : key(std::move(key)), label(std::move(label)), action(std::move(action)) {}

  QUuid id = QUuid::createUuid();
  std::optional<QString> key;
  QString label;
  std::function<void()> action;
};

}  // namespace halvora
