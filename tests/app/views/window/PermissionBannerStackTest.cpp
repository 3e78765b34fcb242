#include "app/views/window/PermissionBannerStack.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "app/state/AppStateFixture.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"
#include "app/views/window/PermissionBanner.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class PermissionBannerStackTest : public AppStateFixture {
 protected:
  void SetUp() override {
    make();
    fake.log.clear();
  }
};

TEST_F(PermissionBannerStackTest, ShowsTheMissingKindsInTheirFixedOrderWithoutAButton) {
  PermissionBannerStack stack(*state);
  fillBackground(stack, Theme::appBg);
  state->flagPermissionMissing(PermissionKind::automation);
  state->flagPermissionMissing(PermissionKind::screenRecording);
  state->flagPermissionMissing(PermissionKind::inputMonitoring);
  QApplication::processEvents();
  stack.show();
  QApplication::processEvents();
  stack.resize(482, stack.heightForWidth(482) + 12);  // and room for the last card's shadow
  const QImage image = grabAndSave(stack, "permissions-3.png");

  const auto banners = stack.banners();
  ASSERT_EQ(banners.size(), 3U);
  EXPECT_EQ(banners[0]->kind(), PermissionKind::screenRecording);
  EXPECT_EQ(banners[1]->kind(), PermissionKind::inputMonitoring);
  EXPECT_EQ(banners[2]->kind(), PermissionKind::automation);
  EXPECT_LT(banners[0]->y(), banners[1]->y());
  EXPECT_LT(banners[1]->y(), banners[2]->y());
  EXPECT_EQ(banners[0]->geometry().topLeft(), QPoint(12, 10));
  EXPECT_EQ(banners[1]->y() - banners[0]->geometry().bottom() - 1, 8);
  EXPECT_EQ(banners[0]->titleText()->text(), "Screenshots are turned off");
  EXPECT_EQ(banners[0]->badgeRect().size(), QSize(26, 26));
  EXPECT_LE(colorDistance(image.pixelColor(banners[0]->mapTo(&stack, banners[0]->badgeRect().topLeft()) +
                                           QPoint(13, 3)),
                          Theme::orange),
            2);

  // No button: this desktop has no settings page that could grant these.
  for (PermissionBanner* banner : banners) EXPECT_TRUE(banner->findChildren<QAbstractButton*>().isEmpty());

  // A resolved kind's card goes; the others are kept, not rebuilt.
  PermissionBanner* automation = banners[2];
  state->clearPermissionMissing(PermissionKind::inputMonitoring);
  QApplication::processEvents();
  ASSERT_EQ(stack.banners().size(), 2U);
  EXPECT_EQ(stack.banners()[1], automation);
}

}  // namespace
}  // namespace halvora::test
