#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>

#include "app/views/screens/BrandImage.h"
#include "support/TempDir.h"

namespace halvora::test {

// A resource bundle holding both logo pictures (a word mark drawn here) for
// as long as it lives; BrandImage reads it and forgets it again afterwards.
class LogoBundle {
 public:
  LogoBundle() {
    write("logo_dark.png", QColor::fromRgb(255, 106, 0));
    write("logo_light.png", Qt::white);
    BrandImage::resetForTesting();
    BrandImage::setBundleLookup([this] { return std::optional(folder_.path()); });
  }
  ~LogoBundle() { BrandImage::resetForTesting(); }
  LogoBundle(const LogoBundle&) = delete;
  LogoBundle& operator=(const LogoBundle&) = delete;

 private:
  void write(const char* name, const QColor& color) {
    QImage image(264, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 8, 48, 48));
    QFont font;
    font.setPixelSize(48);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(62, 0, 200, 64), Qt::AlignVCenter, "halvora");
    painter.end();
    image.save(QString::fromStdString((folder_ / name).string()));
  }

  TempDir folder_;
};

}  // namespace halvora::test
