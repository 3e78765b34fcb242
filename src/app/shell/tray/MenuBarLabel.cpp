#include "app/shell/tray/MenuBarLabel.h"

#include <QTextDocument>

#include "app/shell/tray/TitleCut.h"
#include "app/shell/tray/TrayIcon.h"
#include "app/state/AppState.h"

namespace halvora {

QString MenuBarLabel::text() const {
  if (!tracking) return {};
  QString text = QString::fromStdString(AppState::format(todaySeconds));
  if (taskTitle) text += QStringLiteral("  ·  ") + TitleCut::cut(QString::fromStdString(*taskTitle), titleLimit);
  return text;
}

QString MenuBarLabel::toolTip() const {
  const QString plain = text();
  if (!Qt::mightBeRichText(plain)) return plain;
  // Escaped inside a paragraph that keeps the double blanks around the dot.
  return QStringLiteral("<p style=\"white-space:pre\">") + plain.toHtmlEscaped() + QStringLiteral("</p>");
}

const QIcon& MenuBarLabel::image() const { return tracking ? TrayIcon::active() : TrayIcon::inactive(); }

}  // namespace halvora
