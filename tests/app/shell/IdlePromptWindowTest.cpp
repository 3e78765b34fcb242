#include "app/shell/IdlePromptWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "app/shell/WindowManager.h"
#include "app/state/AppStateFixture.h"
#include "app/views/idle/IdleCardView.h"
#include "app/views/idle/IdleChoiceButton.h"
#include "app/views/idle/IdleScreenOverlay.h"
#include "support/ui/OffscreenScreens.h"
#include "support/ui/UiTest.h"
#include "support/TestPaths.h"

namespace halvora::test {
namespace {

using std::chrono::seconds;

const std::string pausedNotice =
    "notify(Tracking paused, No activity for 3m 0s. Choose Continue Tracking in Halvora to keep the timer running., "
    "nil)";

class IdlePromptWindowTest : public AppStateFixture {
 protected:
  void SetUp() override {
    screens.load(QString(HALVORA_TESTS_DIR) + "/app/shell/two-screens.json");
    makeSignedIn();
    // Idle detected after the 180-s threshold: the clock counts from the
    // last input.
    fake.onIdle(clock.now() - seconds(180), 600);
    run();
    ASSERT_TRUE(state->isIdle());
    fake.log.clear();
  }

  // The calls that are notices, in order.
  Calls notices() {
    Calls found;
    for (const std::string& call : calls())
      if (call.rfind("notify(", 0) == 0) found.push_back(call);
    return found;
  }
  std::vector<QRect> panelGeometries() {
    std::vector<QRect> found;
    for (IdleScreenOverlay* panel : prompt.panels()) found.push_back(panel->geometry());
    return found;
  }
  static void press(IdleScreenOverlay* panel, bool resume) {
    IdleCardView* card = panel->card();
    QTest::mouseClick(resume ? static_cast<QWidget*>(card->continueButton()) : card->stayPausedButton(),
                      Qt::LeftButton);
  }
  // The engine calls the cards made.
  Calls decisions() {
    Calls found;
    for (const std::string& call : calls())
      if (call == "dismissIdle" || call == "resumeFromIdle") found.push_back(call);
    return found;
  }

  OffscreenScreens screens;
  IdlePromptWindow prompt{{.main = executor}};
};

TEST_F(IdlePromptWindowTest, CoversEveryScreenWholeWithTheKeyPanelUnderThePointerAndNoticesOnce) {
  const QList<QScreen*> list = QGuiApplication::screens();
  ASSERT_EQ(list.size(), 2);
  QCursor::setPos(1300, 300);

  prompt.show(*state);
  ASSERT_EQ(prompt.panels().size(), 2U);
  EXPECT_EQ(panelGeometries(), (std::vector<QRect>{QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)}));
  for (int i = 0; i < 2; ++i) {
    IdleScreenOverlay* panel = prompt.panels()[i];
    EXPECT_EQ(panel->windowHandle()->screen(), list[i]);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    // The card in the middle of its own screen.
    EXPECT_EQ(panel->card()->x(), (panel->width() - IdleCardView::cardWidth) / 2);
  }
  EXPECT_EQ(prompt.keyPanel(), prompt.panels()[1]);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), prompt.panels()[1]);
  EXPECT_EQ(calls(), (Calls{"unhideApplication", pausedNotice}));

  // Shown again while up: only the state is taken.
  prompt.show(*state);
  EXPECT_EQ(calls(), Calls{});
  EXPECT_EQ(prompt.panels().size(), 2U);

  const QImage image = grabAndSave(*prompt.panels()[1], "idle-prompt-screen2.png");
  // The scrim alone: the panel itself is see-through.
  EXPECT_LE(colorDistance(image.pixelColor(20, 20), QColor::fromRgb(2, 6, 23, 140)), 2);
}

TEST_F(IdlePromptWindowTest, HidingTheApplicationLeavesThePanelsUp) {
  WindowManager windows;
  windows.define("main", "Halvora", [] { return new QWidget; });
  QWidget* main = windows.open("main");
  prompt.show(*state);
  windows.hideApp();
  EXPECT_FALSE(main->isVisible());
  for (IdleScreenOverlay* panel : prompt.panels()) EXPECT_TRUE(panel->isVisible());
}

TEST_F(IdlePromptWindowTest, TheNoticeNamesTheConfiguredThreshold) {
  const std::pair<std::int64_t, std::string> cases[] = {{180, "3m 0s"}, {60, "1m 0s"}, {45, "45s"}};
  for (const auto& [threshold, phrase] : cases) {
    fake.idleThresholdSeconds = threshold;
    prompt.show(*state);
    EXPECT_EQ(notices(), (Calls{"notify(Tracking paused, No activity for " + phrase +
                                ". Choose Continue Tracking in Halvora to keep the timer running., nil)"}));
    prompt.hide();
  }
}

TEST_F(IdlePromptWindowTest, AScreenAddedOrRemovedRebuildsThePanelsWithoutASecondNotice) {
  prompt.show(*state);
  EXPECT_EQ(notices(), Calls{pausedNotice});

  screens.use({QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768), QRect(0, 600, 640, 480)});
  QApplication::processEvents();
  EXPECT_EQ(panelGeometries(),
            (std::vector<QRect>{QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768), QRect(0, 600, 640, 480)}));

  screens.use({QRect(0, 0, 1280, 720)});
  QApplication::processEvents();
  EXPECT_EQ(panelGeometries(), (std::vector<QRect>{QRect(0, 0, 1280, 720)}));
  EXPECT_EQ(prompt.keyPanel(), prompt.panels()[0]);
  EXPECT_EQ(notices(), Calls{});

  // Hidden, the prompt no longer follows the screens.
  prompt.hide();
  screens.use({QRect(0, 0, 800, 600), QRect(800, 0, 800, 600)});
  QApplication::processEvents();
  EXPECT_TRUE(prompt.panels().empty());
}

TEST_F(IdlePromptWindowTest, RemindsEveryFiveMinutesWhileIdleAndNeverAfterHide) {
  executor.advance(std::chrono::milliseconds(500));  // from detection to the prompt
  prompt.show(*state);
  fake.log.clear();
  executor.advance(seconds(299));
  EXPECT_EQ(notices(), Calls{});
  executor.advance(seconds(1));
  // 180 s of threshold before the prompt, 300 s since.
  EXPECT_EQ(notices(), (Calls{"notify(Timer still paused, Halvora has been paused for 8m 0s. Open Halvora to "
                              "continue tracking., nil)"}));
  executor.advance(seconds(300));
  EXPECT_EQ(notices(), (Calls{"notify(Timer still paused, Halvora has been paused for 13m 0s. Open Halvora to "
                              "continue tracking., nil)"}));

  prompt.hide();
  EXPECT_TRUE(prompt.panels().empty());
  executor.advance(seconds(900));
  // The signed-in state keeps its own timers (the permission watch); the
  // prompt adds nothing to them.
  EXPECT_EQ(notices(), Calls{});
}

TEST_F(IdlePromptWindowTest, TheReminderSaysNothingOnceTheUserIsNoLongerIdle) {
  prompt.show(*state);
  fake.onResume();
  run();
  fake.log.clear();
  executor.advance(seconds(300));
  EXPECT_EQ(notices(), Calls{});
}

TEST_F(IdlePromptWindowTest, HideBeforeShowOrTwiceDoesNothing) {
  prompt.hide();
  prompt.show(*state);
  prompt.hide();
  prompt.hide();
  fake.log.clear();
  executor.advance(seconds(600));
  EXPECT_EQ(notices(), Calls{});
  EXPECT_TRUE(prompt.panels().empty());
  EXPECT_EQ(prompt.keyPanel(), nullptr);
}

TEST_F(IdlePromptWindowTest, WithoutScreensTheNoticeAndReminderStillRunAndALaterShowRunsAgain) {
  IdlePromptWindow bare({.main = executor, .screens = [] { return QList<QScreen*>{}; }});
  bare.show(*state);
  EXPECT_TRUE(bare.panels().empty());
  EXPECT_EQ(bare.keyPanel(), nullptr);
  EXPECT_EQ(notices(), Calls{pausedNotice});
  bare.show(*state);
  EXPECT_EQ(notices(), Calls{pausedNotice}) << "no panels: the whole sequence again";
  // One reminder schedule, restarted by the second show.
  executor.advance(seconds(300));
  EXPECT_EQ(notices().size(), 1U);
  bare.hide();
  executor.advance(seconds(600));
  EXPECT_EQ(notices(), Calls{});
}

TEST_F(IdlePromptWindowTest, OneDecisionPerShownPromptWhateverCardIsPressed) {
  prompt.show(*state);
  fake.log.clear();
  press(prompt.panels()[0], false);
  press(prompt.panels()[1], true);
  EXPECT_EQ(decisions(), Calls{"dismissIdle"});
  EXPECT_TRUE(prompt.decided());
  for (IdleScreenOverlay* panel : prompt.panels()) {
    EXPECT_FALSE(panel->card()->stayPausedButton()->isEnabled());
    EXPECT_FALSE(panel->card()->continueButton()->isEnabled());
  }

  // A rebuild for a screen change keeps the decision.
  screens.use({QRect(0, 0, 1024, 768)});
  QApplication::processEvents();
  ASSERT_EQ(prompt.panels().size(), 1U);
  EXPECT_FALSE(prompt.panels()[0]->card()->continueButton()->isEnabled());
  press(prompt.panels()[0], true);
  EXPECT_EQ(decisions(), Calls{});

  // The next idle period asks again.
  prompt.hide();
  prompt.show(*state);
  ASSERT_EQ(prompt.panels().size(), 1U);
  EXPECT_FALSE(prompt.decided());
  QTest::mouseDClick(prompt.panels()[0]->card()->continueButton(), Qt::LeftButton);
  press(prompt.panels()[0], true);
  EXPECT_EQ(decisions(), Calls{"resumeFromIdle"}) << "a double click is one decision";
}

}  // namespace
}  // namespace halvora::test
