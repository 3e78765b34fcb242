#include "app/views/screens/SuspendedView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/state/AppStateFixture.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "app/views/kit/WrappingText.h"
#include "app/views/screens/SuspendedCard.h"
#include "app/views/screens/SuspendedFrost.h"
#include "app/views/sidebar/SidebarFooter.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class SuspendedViewTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    state->suspended.set(true);
    run();
    fake.log.clear();
  }
  void settle() {
    run();
    QApplication::processEvents();
  }
  // The calls that matter to a check: the settings and the projects.
  Calls checks() {
    Calls found;
    for (const std::string& call : calls())
      if (call == "getSettings" || call.rfind("getProtected(", 0) == 0) found.push_back(call);
    return found;
  }
};

TEST_F(SuspendedViewTest, CompactIsOneColumnOf482WithTheCardOverTheFrostedSidebarAndTheFooterBelow) {
  SuspendedView view(*state);
  view.resize(482, 700);
  view.show();
  settle();
  EXPECT_EQ(view.minimumWidth(), 482);
  EXPECT_EQ(view.maximumWidth(), 482);
  EXPECT_EQ(view.minimumHeight(), 660);
  EXPECT_FALSE(view.rightColumn()->isVisible());
  EXPECT_TRUE(view.sidebarFrost()->card()->isVisible());
  EXPECT_EQ(view.leftColumn()->geometry(), QRect(8, 8, 466, 684));
  EXPECT_EQ(view.footer()->geometry().bottom() + 1, view.leftColumn()->height() - 8);
  SuspendedCard& card = *view.sidebarFrost()->card();
  EXPECT_EQ(card.width(), 290);
  EXPECT_EQ(card.title()->text(), "Your organization is suspended");
  EXPECT_EQ(card.message()->text(), "Tracking is paused until the owner reactivates it.");
  EXPECT_EQ(card.checkButton()->text(), "Check again");
  EXPECT_EQ(card.checkButton()->height(), 32);

  const QImage image = grabAndSave(view, "suspended-compact.png");
  EXPECT_LE(colorDistance(image.pixelColor(3, 3), Theme::appBg), 1);
  // The card is plain white on the frosted glass.
  const QPoint cardAt = card.mapTo(&view, QPoint(8, card.height() / 2));
  EXPECT_LE(colorDistance(image.pixelColor(cardAt), Qt::white), 1);
}

TEST_F(SuspendedViewTest, ExpandedIsAtLeast1200WithA450SidebarAndTheCardOnThePanel) {
  state->isExpanded.set(true);
  SuspendedView view(*state);
  view.resize(1200, 700);
  view.show();
  settle();
  EXPECT_EQ(view.minimumWidth(), 1200);
  EXPECT_EQ(view.maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_EQ(view.leftColumn()->width(), 450);
  EXPECT_TRUE(view.rightColumn()->isVisible());
  EXPECT_GT(view.rightColumn()->x(), view.leftColumn()->geometry().right());
  EXPECT_FALSE(view.sidebarFrost()->card()->isVisible());
  EXPECT_TRUE(view.panelFrost()->card()->isVisible());
  EXPECT_FALSE(view.footer()->expandButton()->isVisible()) << "no expand button on this screen";
  grabAndSave(view, "suspended-expanded.png");

  // Compacting moves the card back to the sidebar.
  state->isExpanded.set(false);
  settle();
  EXPECT_EQ(view.maximumWidth(), 482);
  EXPECT_FALSE(view.rightColumn()->isVisible());
  EXPECT_TRUE(view.sidebarFrost()->card()->isVisible());
}

TEST_F(SuspendedViewTest, ClicksOnTheGhostsReachNothingWhileTheFooterWorks) {
  SuspendedView view(*state);
  view.resize(482, 700);
  view.show();
  settle();
  // On the frosted timer block and the first row: nothing is called.
  for (const QPoint at : {QPoint(60, 40), QPoint(100, 150), QPoint(60, 260)})
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, view.sidebarFrost()->mapTo(&view, at));
  settle();
  EXPECT_EQ(calls(), Calls{});
  QTest::mouseClick(view.footer()->logoutButton(), Qt::LeftButton);
  EXPECT_NE(view.footer()->confirmation(), nullptr);
}

TEST_F(SuspendedViewTest, CheckAgainWhileStillSuspendedOnlyFetchesTheSettings) {
  Deferred<std::string> settings;
  fake.getSettingsReply.thenWait(settings);
  SuspendedCard card(*state);
  card.show();
  QTest::mouseClick(card.checkButton(), Qt::LeftButton);
  EXPECT_TRUE(card.checking());
  EXPECT_FALSE(card.checkButton()->isEnabled());
  EXPECT_EQ(card.checkButton()->text(), "Check again");
  settle();
  QTest::mouseClick(card.checkButton(), Qt::LeftButton);  // disabled: no second check
  settings.resolve(R"({"data":{"suspended":true}})");
  settle();
  EXPECT_EQ(checks(), Calls{"getSettings"});
  EXPECT_TRUE(state->suspended());
  EXPECT_FALSE(card.checking());
  EXPECT_TRUE(card.checkButton()->isEnabled());
}

TEST_F(SuspendedViewTest, CheckAgainAfterReactivationFetchesThenRefreshesWithTheButtonOffMeanwhile) {
  Deferred<std::string> settings;
  fake.getSettingsReply.thenWait(settings);
  Deferred<void> sync;
  fake.syncNowReply.thenWait(sync);
  auto card = std::make_unique<SuspendedCard>(*state);
  card->show();
  QTest::mouseClick(card->checkButton(), Qt::LeftButton);
  settle();
  settings.resolve(R"({"data":{"suspended":false}})");
  settle();
  EXPECT_FALSE(state->suspended());
  EXPECT_TRUE(state->isRefreshing()) << "refresh() runs after fetchSettings()";
  EXPECT_FALSE(card->checkButton()->isEnabled());
  const Calls made = calls();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(std::count(made.begin(), made.end(), "getSettings"), 1);
  EXPECT_LT(std::find(made.begin(), made.end(), "getSettings") - made.begin(),
            std::find(made.begin(), made.end(), "syncNow(7000)") - made.begin());

  // The dashboard replaces the screen; the refresh still ends.
  card.reset();
  sync.resolve();
  settle();
  EXPECT_FALSE(state->isRefreshing());
}

}  // namespace
}  // namespace halvora::test
