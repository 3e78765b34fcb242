#include "app/shell/minitimer/MiniTimerController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

#include "app/services/PreferencesStore.h"
#include "app/shell/WindowManager.h"
#include "app/shell/minitimer/MiniTimerCard.h"
#include "app/shell/minitimer/MiniTimerPlayButton.h"
#include "app/state/AppStateFixture.h"
#include "app/views/kit/UiButton.h"
#include "platform/fs/AtomicFile.h"
#include "support/ui/OffscreenScreens.h"

namespace halvora::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(MiniTimerControllerOriginTest, StoredOriginKeptOnlyInsideAScreensGrownVisibleArea) {
  // Two screens side by side, y down; the first is the main one.
  const QRect left(0, 0, 800, 600);
  const QRect right(800, 0, 1024, 768);
  const QPoint corner(800 - 304 - 16, 600 - 76 - 14);
  struct Case {
    const char* name;
    std::optional<json> stored;
    QPoint origin;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"nothing stored", std::nullopt, corner},
      {"inside", json::array({100, 200}), {100, 200}},
      {"fractions rounded", json::array({100.4, 200.6}), {100, 201}},
      {"min edges of the grown frame", json::array({-40, -20}), {-40, -20}},
      {"just inside the max edges", json::array({1863, 787}), {1863, 787}},
      {"on the right max edge", json::array({1864, 100}), corner},
      {"on the bottom max edge of the first screen", json::array({100, 620}), corner},
      {"beyond the min edge", json::array({-41, 0}), corner},
      {"one element", json::array({100}), corner},
      {"three elements", json::array({100, 200, 300}), corner},
      {"a string", json::array({"100", 200}), corner},
      {"NaN", json::array({nan, 200}), corner},
      {"not an array", json::object({{"x", 1}, {"y", 2}}), corner},
      {"on a screen now gone", json::array({3000, 100}), corner},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MiniTimerController::startOrigin(c.stored, {left, right}, left), c.origin) << c.name;

  // The bottom-right corner of the main screen's visible area, 16 in and 14
  // up; else of the first screen; else of a 1440 × 900 area.
  EXPECT_EQ(MiniTimerController::startOrigin(std::nullopt, {}, QRect(0, 25, 1440, 805)), QPoint(1120, 740));
  EXPECT_EQ(MiniTimerController::startOrigin(std::nullopt, {right}, std::nullopt), QPoint(1504, 678));
  EXPECT_EQ(MiniTimerController::startOrigin(std::nullopt, {}, std::nullopt), QPoint(1120, 810));
}

class MiniTimerControllerTest : public AppStateFixture {
 protected:
  MiniTimerControllerTest() {
    windows.define("main", "Halvora", [] { return new QWidget; });
    make();
    state->isLoggedIn.set(true);
  }
  ~MiniTimerControllerTest() override { controller.reset(); }

  MiniTimerController& startController() {
    controller = std::make_unique<MiniTimerController>(
        MiniTimerController::Dependencies{.preferences = preferences, .defaults = defaults, .main = executor});
    controller->start(state);
    run();
    return *controller;
  }
  bool shown() const { return controller->panel() && controller->panel()->isVisible(); }
  MiniTimerCard& card() { return *controller->card(); }

  TempDir prefsFolder;
  PreferencesStore preferences{prefsFolder / "settings.json"};
  WindowManager windows;
  std::unique_ptr<MiniTimerController> controller;
};

TEST_F(MiniTimerControllerTest, VisibleExactlyWhenOnSignedInAndNoMainWindowShows) {
  struct Case {
    const char* name;
    bool enabled;
    bool dismissed;
    bool loggedIn;
    bool mainOpen;
    bool minimised;
    bool appHidden;
    bool shown;
  };
  const Case cases[] = {
      {"all hold, main closed", true, false, true, false, false, false, true},
      {"switched off", false, false, true, false, false, false, false},
      {"dismissed", true, true, true, false, false, false, false},
      {"signed out", true, false, false, false, false, false, false},
      {"main window visible", true, false, true, true, false, false, false},
      {"main window minimised", true, false, true, true, true, false, true},
      {"application hidden", true, false, true, true, false, true, true},
      {"signed out, application hidden", true, false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows.unhide();
    QWidget* main = windows.open("main");
    preferences.miniTimerEnabled.set(true);
    state->isLoggedIn.set(true);
    if (!c.mainOpen) main->hide();
    if (c.minimised) main->showMinimized();
    if (c.appHidden) windows.hideApp();
    startController();
    if (c.dismissed) QTest::mouseClick(card().minusButton(), Qt::LeftButton);
    preferences.miniTimerEnabled.set(c.enabled);
    state->isLoggedIn.set(c.loggedIn);
    run();
    EXPECT_EQ(shown(), c.shown);
  }
}

// No clock moves here: each change of the main window is its own notice,
// with no timer looking for it meanwhile.
TEST_F(MiniTimerControllerTest, FollowsEachChangeOfTheMainWindowAsItHappens) {
  QWidget* main = windows.open("main");
  startController();
  ASSERT_FALSE(shown());
  struct Step {
    const char* name;
    std::function<void()> act;
    bool shown;
  };
  const Step steps[] = {
      {"closed", [&] { main->hide(); }, true},
      {"opened again", [&] { windows.open("main"); }, false},
      {"minimised", [&] { main->showMinimized(); }, true},
      {"restored", [&] { main->showNormal(); }, false},
      {"application hidden", [&] { windows.hideApp(); }, true},
      {"application shown again", [&] { windows.unhide(); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    run();
    EXPECT_EQ(shown(), step.shown);
  }
}

TEST_F(MiniTimerControllerTest, PanelIsAFloatingToolWindowThatTakesNoFocus) {
  startController();
  ASSERT_TRUE(shown());
  QWidget& panel = *controller->panel();
  EXPECT_EQ(panel.size(), QSize(304, 76));
  const Qt::WindowFlags flags = panel.windowFlags();
  EXPECT_EQ(panel.windowType(), Qt::Tool);
  for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
  // The first panel sits in the main screen's bottom-right corner.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(panel.pos(), QPoint(area.right() + 1 - 304 - 16, area.bottom() + 1 - 76 - 14));
  // Hiding the application leaves it on screen.
  windows.hideApp();
  EXPECT_TRUE(panel.isVisible());
}

TEST_F(MiniTimerControllerTest, MinusHidesUntilTheNextStartOfTracking) {
  startController();
  QTest::mouseClick(card().minusButton(), Qt::LeftButton);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(controller->dismissedUntilStart());
  state->setIsTracking(true);
  run();
  EXPECT_TRUE(shown());

  // Pressed while a timer runs: away until that one stops and another starts.
  QTest::mouseClick(card().minusButton(), Qt::LeftButton);
  state->setIsTracking(true);  // the same value again starts nothing
  run();
  EXPECT_FALSE(shown());
  state->setIsTracking(false);
  run();
  EXPECT_FALSE(shown());
  state->setIsTracking(true);
  run();
  EXPECT_TRUE(shown());
}

TEST_F(MiniTimerControllerTest, CloseSavesThePreferenceAndLogoutHides) {
  startController();
  QTest::mouseClick(card().closeButton(), Qt::LeftButton);
  EXPECT_FALSE(preferences.miniTimerEnabled());
  run();
  EXPECT_FALSE(shown());
  // A later run reads the saved preference: the card stays away.
  PreferencesStore reloaded(prefsFolder / "settings.json");
  EXPECT_FALSE(reloaded.miniTimerEnabled());
  MiniTimerController next({.preferences = reloaded, .defaults = defaults, .main = executor});
  next.start(state);
  run();
  EXPECT_EQ(next.panel(), nullptr);

  preferences.miniTimerEnabled.set(true);
  run();
  ASSERT_TRUE(shown());
  state->isLoggedIn.set(false);
  run();
  EXPECT_FALSE(shown());
}

TEST_F(MiniTimerControllerTest, ButtonsCallTheStateAndADoubleClickOpensTheMainWindow) {
  startController();
  fake.log.clear();
  QTest::mouseDClick(&card(), Qt::LeftButton, {}, MiniTimerCard::detailRect().center());
  const Calls opened = calls();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.front(), "unhideApplication");
  EXPECT_EQ(opened.back(), "activateApplication");

  // The play button starts and pauses through the state (no project here:
  // nothing starts, nothing breaks).
  QTest::mouseClick(card().playButton(), Qt::LeftButton);
  EXPECT_FALSE(state->isTracking());
  EXPECT_FALSE(card().playButton()->hasFocus());
}

TEST_F(MiniTimerControllerTest, DragFollowsThePointerSavesTheOriginAndANewControllerRestoresIt) {
  startController();
  QWidget& panel = *controller->panel();
  const QPoint start = panel.pos();
  const QPoint grab = start + QPoint(100, 30);
  const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
    QCursor::setPos(global);
    QMouseEvent event(type, QPointF(global - panel.pos()), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(&card(), &event);
  };
  send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, grab + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);  // under 2: a click so far
  // The first movement of the drag takes the pointer's offset from the
  // panel; from then on the panel follows the pointer exactly.
  send(QEvent::MouseMove, grab + QPoint(-3, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(panel.pos(), start);
  send(QEvent::MouseMove, grab + QPoint(-153, -200), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(panel.pos(), start + QPoint(-150, -200));
  send(QEvent::MouseMove, grab + QPoint(-303, -400), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, grab + QPoint(-303, -400), Qt::LeftButton, Qt::NoButton);
  const QPoint moved = start + QPoint(-300, -400);
  EXPECT_EQ(panel.pos(), moved);
  EXPECT_EQ(defaults.object(MiniTimerController::originKey), json::array({moved.x(), moved.y()}));

  // The next drag takes its own offset.
  send(QEvent::MouseButtonPress, moved + QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, moved + QPoint(15, 10), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, moved + QPoint(20, 10), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, moved + QPoint(20, 10), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(panel.pos(), moved + QPoint(5, 0));

  controller.reset();
  startController();
  EXPECT_EQ(controller->panel()->pos(), moved + QPoint(5, 0));
}

TEST_F(MiniTimerControllerTest, StartOriginOnTwoOffscreenScreens) {
  OffscreenScreens screens;
  ASSERT_TRUE(screens.available());
  screens.use({QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)});
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  const QPoint corner(800 - 304 - 16, 600 - 76 - 14);

  struct Case {
    const char* name;
    std::optional<json> stored;
    QPoint origin;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, corner},
      {"on the second screen", json::array({1700, 700}), {1700, 700}},
      {"min edges of the grown first screen", json::array({-40, -20}), {-40, -20}},
      {"on the max edge of the grown second screen", json::array({1864, 10}), corner},
      {"three elements", json::array({1, 2, 3}), corner},
  };
  for (const Case& c : cases) {
    if (c.stored) {
      defaults.set(MiniTimerController::originKey, *c.stored);
    } else {
      defaults.remove(MiniTimerController::originKey);
    }
    startController();
    ASSERT_TRUE(shown()) << c.name;
    EXPECT_EQ(controller->panel()->pos(), c.origin) << c.name;
    controller.reset();
  }

  // The second screen unplugged: its stored point falls back to the corner.
  defaults.set(MiniTimerController::originKey, json::array({1700, 700}));
  screens.use({QRect(0, 0, 800, 600)});
  startController();
  EXPECT_EQ(controller->panel()->pos(), corner);
}

}  // namespace
}  // namespace halvora::test
