#include "support/ui/UiTest.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/TestPaths.h"

namespace halvora::test {

void savePng(const QImage& image, const std::string& name) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path folder =
      std::filesystem::path(HALVORA_UI_PNG_DIR) / (info ? info->test_suite_name() : "misc");
  std::filesystem::create_directories(folder);
  image.save(QString::fromStdString((folder / name).string()));
}

QImage grabAndSave(QWidget& widget, const std::string& name) {
  QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  savePng(image, name);
  return image;
}

void fillBackground(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

int colorDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                   std::abs(a.alpha() - b.alpha())});
}

QRect inkBounds(const QImage& image, const QRect& area, const QColor& background, const QColor& ink) {
  const int threshold = colorDistance(ink, background);
  QRect bounds;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (2 * colorDistance(image.pixelColor(x, y), background) > threshold) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

}  // namespace halvora::test
