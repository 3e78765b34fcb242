#include "app/shell/tray/TrayIcon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "app/shell/ResourceBundle.h"
#include "app/views/kit/LucideIcon.h"

namespace halvora {

const QIcon& TrayIcon::active() {
  static const QIcon icon = load("tray-active-mark");
  return icon;
}

const QIcon& TrayIcon::inactive() {
  static const QIcon icon = load("tray-template");
  return icon;
}

QIcon TrayIcon::load(const std::string& name) {
  if (const auto file = ResourceBundle::file(name + ".png")) {
    const QImage image(QString::fromStdString(file->string()));
    if (!image.isNull()) {
      QIcon icon(QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
      // The full-size picture serves panels that scale their icons up.
      if (image.width() > side) icon.addPixmap(QPixmap::fromImage(image));
      return icon;
    }
  }
  QIcon themed = QIcon::fromTheme(QStringLiteral("checkbox"));
  if (!themed.isNull()) return themed;
  return drawnCheckBox();
}

QIcon TrayIcon::drawnCheckBox() {
  static const LucideIcon::Elements squareCheck = {LucideIcon::Rect{3, 3, 18, 18, 2},
                                                   LucideIcon::Path{"m9 12 2 2 4-4"}};
  QPixmap pixmap(side, side);
  if (pixmap.isNull()) return {};
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  LucideIcon::paint(painter, squareCheck, {0, 0}, side, QColor(64, 64, 64));
  painter.end();
  return QIcon(pixmap);
}

}  // namespace halvora
