#include "app/views/kit/Theme.h"

#include <QString>
#include <cstdint>

namespace halvora::Theme {

namespace {

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<QColor> fromHexString(QStringView text) {
  QStringView digits = text.trimmed();
  if (digits.startsWith(u'#')) digits = digits.mid(1);
  if (digits.size() != 6) return std::nullopt;
  const bool negative = digits.front() == u'-';
  if (negative || digits.front() == u'+') digits = digits.mid(1);
  std::uint32_t value = 0;
  for (QChar c : digits) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  // Only zero has a negative spelling that is still an unsigned number.
  if (negative && value != 0) return std::nullopt;
  return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

}  // namespace halvora::Theme
