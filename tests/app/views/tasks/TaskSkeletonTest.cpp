#include "app/views/tasks/TaskSkeleton.h"

#include <gtest/gtest.h>

#include <QSequentialAnimationGroup>

#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

TEST(TaskSkeletonTest, SixRowsOfTaskRowHeightWithTheListsBarWidths) {
  QWidget host;
  test::fillBackground(host, Qt::white);
  TaskSkeleton skeleton(TaskSkeleton::listWidths, &host);
  host.resize(480, 6 * 52);
  skeleton.resize(480, skeleton.height());
  host.show();
  EXPECT_EQ(skeleton.height(), 6 * 52);
  skeleton.pulse()->pause();
  skeleton.pulse()->setCurrentTime(900);
  ASSERT_DOUBLE_EQ(skeleton.opacity(), 1.0);
  const QImage image = test::grabAndSave(host, "task-skeleton.png");

  const std::vector<int> widths = {300, 230, 340, 190, 260, 210};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const int top = 52 * i;
    const int barY = top + 13 + 6;  // the title bar's middle line
    const int barLeft = 6 + 32 + 12;
    EXPECT_LE(test::colorDistance(image.pixelColor(barLeft + 10, barY), Theme::gray200), 1);
    EXPECT_LE(test::colorDistance(image.pixelColor(barLeft + widths[i] - 8, barY), Theme::gray200), 1);
    EXPECT_EQ(image.pixelColor(barLeft + widths[i] + 2, barY), QColor(Qt::white));
    EXPECT_LE(test::colorDistance(image.pixelColor(6 + 16, top + 26), Theme::gray200), 1);
    EXPECT_LE(test::colorDistance(image.pixelColor(480 - 6 - 22, top + 26), Theme::gray200), 1);
    EXPECT_LE(test::colorDistance(image.pixelColor(barLeft + 30, top + 13 + 18 + 4), Theme::gray100), 1);
    EXPECT_LE(test::colorDistance(image.pixelColor(200, top + 51), Theme::gray100), 1);
  }
}

TEST(TaskSkeletonTest, NoWidthsShowNothing) {
  TaskSkeleton skeleton(std::vector<double>{});
  EXPECT_EQ(skeleton.height(), 0);
  EXPECT_EQ(skeleton.sizeHint(), QSize(0, 0));
}

TEST(TaskSkeletonTest, PulsesBetweenFadedAndFullWhileShown) {
  TaskSkeleton skeleton;
  EXPECT_DOUBLE_EQ(skeleton.opacity(), 0.45);
  EXPECT_EQ(skeleton.pulse()->state(), QAbstractAnimation::Stopped);
  skeleton.show();
  EXPECT_EQ(skeleton.pulse()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(skeleton.pulse()->loopCount(), -1);
  skeleton.pulse()->pause();
  const std::vector<std::pair<int, double>> samples = {{0, 0.45}, {450, 0.725}, {900, 1.0}, {1350, 0.725}, {1800, 0.45}};
  for (const auto& [ms, opacity] : samples) {
    skeleton.pulse()->setCurrentTime(ms);
    EXPECT_NEAR(skeleton.opacity(), opacity, 1e-3) << ms << " ms";
  }
  // Slow at the ends, fast in the middle.
  skeleton.pulse()->setCurrentTime(90);
  EXPECT_LT(skeleton.opacity(), 0.45 + 0.55 * 0.1);
}

TEST(TaskSkeletonTest, PulseStopsWhileHiddenAndRunsAgainWhenShown) {
  // The panel hides its skeleton for good once a list has loaded.
  TaskSkeleton skeleton;
  skeleton.show();
  skeleton.hide();
  EXPECT_EQ(skeleton.pulse()->state(), QAbstractAnimation::Stopped);
  skeleton.show();
  EXPECT_EQ(skeleton.pulse()->state(), QAbstractAnimation::Running);
}

}  // namespace
}  // namespace halvora
