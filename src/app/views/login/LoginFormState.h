#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace halvora {

// How the sign-in form starts: empty fields, the password masked, no field
// focused; and the border colour of a field without the focus.
struct LoginFormState {
  enum class Field { email, password };

  static inline const QColor border = QColor::fromRgbF(15 / 255.0f, 23 / 255.0f, 42 / 255.0f, 0.12f);

  QString email{};
  QString password{};
  bool showPassword = false;
  std::optional<Field> focused{};
};

}  // namespace halvora
