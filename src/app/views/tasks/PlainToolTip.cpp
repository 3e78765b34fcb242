#include "app/views/tasks/PlainToolTip.h"

namespace halvora {

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  // white-space:pre keeps the line breaks a name may carry as they are.
  return QStringLiteral("<qt><p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p></qt>");
}

}  // namespace halvora
