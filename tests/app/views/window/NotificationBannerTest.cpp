#include "app/views/window/NotificationBanner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QRegion>
#include <QTest>
#include <chrono>

#include "app/state/AppStateFixture.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"
#include "app/views/window/DismissButton.h"
#include "support/ui/PaintLog.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

using std::chrono::milliseconds;

class NotificationBannerTest : public AppStateFixture {
 protected:
  void SetUp() override { make(); }

  // Shows a banner through the state object, as the services do, and a
  // toast for it on a light page.
  std::unique_ptr<NotificationBanner> show(const std::string& title, const std::string& body, Banner::Kind kind) {
    fake.onInAppBanner(title, body);
    run();
    Banner banner = *state->banner();
    banner.kind = kind;
    auto toast = std::make_unique<NotificationBanner>(*state, banner, clock);
    fillBackground(*toast, Theme::appBg);
    toast->show();
    return toast;
  }
  static void enter(QWidget& widget) {
    QEnterEvent event(QPointF(30, 30), QPointF(30, 30), QPointF(30, 30));
    QApplication::sendEvent(&widget, &event);
  }
  static void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
  }
};

TEST_F(NotificationBannerTest, EachKindHasItsIconTileAndBarColours) {
  const struct {
    Banner::Kind kind;
    const char* png;
    QColor tile, bar;
  } cases[] = {
      {Banner::Kind::info, "toast-info.png", Theme::gray100, Theme::gray300},
      {Banner::Kind::success, "toast-success.png", Theme::emerald50, QColor::fromRgb(16, 185, 129)},
      {Banner::Kind::error, "toast-error.png", Theme::red50, QColor::fromRgb(248, 113, 113)},
  };
  for (const auto& c : cases) {
    auto toast = show("Task completed", "Design review moved to Done.", c.kind);
    const QImage image = grabAndSave(*toast, c.png);
    EXPECT_EQ(toast->cardRect().width(), 320);
    EXPECT_EQ(toast->iconTileRect().size(), QSize(28, 28));
    EXPECT_EQ(toast->iconTileRect().topLeft(), toast->cardRect().topLeft() + QPoint(12, 12));
    EXPECT_LE(colorDistance(image.pixelColor(toast->iconTileRect().topLeft() + QPoint(2, 14)), c.tile), 2)
        << c.png;
    // The bar runs along the card's bottom edge, full at the start.
    const QPoint bar(toast->cardRect().center().x(), toast->cardRect().bottom() - 1);
    EXPECT_LE(colorDistance(image.pixelColor(bar), c.bar), 3) << c.png;
    EXPECT_EQ(NotificationBanner::tint(c.kind).bar.rgb(), c.bar.rgb());
    ASSERT_TRUE(toast->bodyText());
    EXPECT_EQ(toast->dismissButton()->toolTip(), "Dismiss");
  }
}

TEST_F(NotificationBannerTest, ALongTitleWrapsAndAnEmptyBodyShowsNoLine) {
  auto toast = show("Your offline task \"Prepare the quarterly report for the board\" was refused by the server", "",
                    Banner::Kind::error);
  grabAndSave(*toast, "toast-long-title.png");
  EXPECT_EQ(toast->bodyText(), nullptr);
  EXPECT_GE(toast->titleText()->lineCount(toast->titleText()->width()), 2);
  EXPECT_EQ(toast->titleText()->text().right(6), "server");
}

TEST_F(NotificationBannerTest, HostileTextIsShownAsWritten) {
  const std::string markup = "<img src=x.png><b>x</b>";
  auto toast = show(markup, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB9\xD8\xA7\xD9\x84\xD9\x85\ttab\x01\x1B[31m end",
                    Banner::Kind::info);
  grabAndSave(*toast, "toast-hostile.png");
  EXPECT_EQ(toast->titleText()->text().toStdString(), markup);
  EXPECT_EQ(toast->titleText()->lineCount(toast->titleText()->width()), 1);
  EXPECT_EQ(toast->cardRect().width(), 320);

  auto huge = show(std::string(5000, 'W'), "", Banner::Kind::info);
  EXPECT_EQ(huge->cardRect().width(), 320);
  EXPECT_GT(huge->titleText()->lineCount(huge->titleText()->width()), 100);
  EXPECT_GT(huge->height(), 1000);
}

TEST_F(NotificationBannerTest, HoverFreezesTheBarAndPausesTheDismissal) {
  auto toast = show("Saved", "", Banner::Kind::success);
  EXPECT_EQ(toast->barAnimation().state(), QAbstractAnimation::Running);
  EXPECT_EQ(toast->barAnimation().duration(), 3500);

  executor.advance(milliseconds(1000));
  enter(*toast);
  EXPECT_NEAR(toast->barLeft(), 0.714, 0.001);
  EXPECT_NE(toast->barAnimation().state(), QAbstractAnimation::Running);
  // Paused: the 3.5 s pass and the toast stays.
  executor.advance(milliseconds(5000));
  EXPECT_TRUE(state->banner());

  leave(*toast);
  EXPECT_EQ(toast->barAnimation().state(), QAbstractAnimation::Running);
  EXPECT_EQ(toast->barAnimation().duration(), 2500);
  EXPECT_NEAR(toast->barAnimation().startValue().toDouble(), 0.714, 0.001);
  executor.advance(milliseconds(2499));
  EXPECT_TRUE(state->banner());
  executor.advance(milliseconds(1));
  EXPECT_FALSE(state->banner());
}

TEST_F(NotificationBannerTest, TheMovingBarRepaintsOnlyItsOwnStrip) {
  auto toast = show("Screenshot taken", "It is kept for review.", Banner::Kind::info);
  QApplication::processEvents();
  PaintLog card(*toast);
  PaintLog title(*toast->titleText());
  executor.advance(milliseconds(1000));
  enter(*toast);  // moves the bar to where the countdown stands
  QApplication::processEvents();
  EXPECT_GT(card.paints, 0);
  EXPECT_EQ(card.painted, QRegion(toast->barRect()));
  EXPECT_EQ(toast->barRect(), QRect(toast->cardRect().left(), toast->cardRect().bottom() - 1, 320, 2));
  EXPECT_EQ(title.paints, 0);
}

TEST_F(NotificationBannerTest, OnceTheTimeIsUsedUpLeavingAnimatesNothing) {
  auto toast = show("Saved", "", Banner::Kind::info);
  executor.advance(milliseconds(2000));
  enter(*toast);
  leave(*toast);
  executor.advance(milliseconds(1600));
  enter(*toast);
  EXPECT_DOUBLE_EQ(toast->barLeft(), 0.0);
  EXPECT_GE(toast->countdown().usedBefore(), 3.5);
  leave(*toast);
  EXPECT_NE(toast->barAnimation().state(), QAbstractAnimation::Running);
  EXPECT_DOUBLE_EQ(toast->barLeft(), 0.0);
}

TEST_F(NotificationBannerTest, ANewBannerGetsAFreshCountdownAndDismissClears) {
  auto first = show("One", "", Banner::Kind::info);
  executor.advance(milliseconds(1000));
  enter(*first);
  auto second = show("Two", "", Banner::Kind::info);
  EXPECT_NE(second->banner().id, first->banner().id);
  EXPECT_DOUBLE_EQ(second->barLeft(), 1.0);
  EXPECT_DOUBLE_EQ(second->countdown().usedBefore(), 0.0);
  QTest::mouseClick(second->dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(state->banner());
}

}  // namespace
}  // namespace halvora::test
