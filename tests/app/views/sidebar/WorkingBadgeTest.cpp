#include "app/views/sidebar/WorkingBadge.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

TEST(WorkingBadgeTest, AnOrangeCapsuleThatLooksTheSameEveryFrame) {
  QWidget host;
  test::fillBackground(host, Qt::white);
  host.resize(120, 30);
  WorkingBadge badge(&host);
  badge.move(10, 6);
  host.show();
  EXPECT_EQ(badge.height(), 18);
  EXPECT_GT(badge.width(), 24 + 40);

  const QImage first = test::grabAndSave(host, "working-badge.png");
  EXPECT_EQ(first, host.grab().toImage().convertToFormat(QImage::Format_ARGB32));
  // Outside the capsule's rounded end: the background.
  EXPECT_EQ(first.pixelColor(10, 6), QColor(Qt::white));
  // Near the bottom-right the fill is the badge orange at 0.8 over white.
  const QColor faded(255, qRound(255 - 0.8 * (255 - 128)), qRound(255 - 0.8 * 255));
  EXPECT_LE(test::colorDistance(first.pixelColor(10 + badge.width() - 10, 6 + 15), faded), 12);
  // White letters on it.
  int whitest = 0;
  for (int x = 10 + 12; x < 10 + badge.width() - 12; ++x) whitest = std::max(whitest, first.pixelColor(x, 6 + 9).blue());
  EXPECT_GT(whitest, 200);
}

}  // namespace
}  // namespace halvora
