#include "app/shell/WindowManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPropertyAnimation>
#include <QTest>

#include "support/ui/UiTest.h"

namespace halvora {
namespace {

class WindowManagerTest : public ::testing::Test {
 protected:
  WindowManagerTest() {
    windows.define("main", "Halvora", [] {
      auto* window = new QWidget;
      window->resize(450, 660);
      return window;
    });
    windows.define("settings", WindowManager::settingsTitle, [] {
      auto* window = new QWidget;
      window->resize(450, 652);
      return window;
    });
  }

  WindowManager windows;
};

TEST_F(WindowManagerTest, OpensEachWindowOnceWithItsIdentifierAndTitle) {
  QWidget* main = windows.open("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->objectName(), "main");
  EXPECT_EQ(main->windowTitle(), "Halvora");
  EXPECT_TRUE(main->isVisible());
  main->close();
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(windows.open("main"), main) << "a closed window is shown again, not made anew";
  EXPECT_TRUE(main->isVisible());
  QWidget* settings = windows.open("settings");
  EXPECT_EQ(settings->windowTitle(), "Halvora Settings");
  EXPECT_EQ(windows.open("tray"), nullptr);
  EXPECT_EQ(windows.windowIdentifiers(), (std::vector<std::optional<std::string>>{"main", "settings"}));
}

TEST_F(WindowManagerTest, ChromeMainFramelessOnWhiteSettingsWithOnlyAClose) {
  QWidget* main = windows.open("main");
  QWidget* settings = windows.open("settings");
  EXPECT_EQ(main->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
  EXPECT_EQ(main->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(settings->windowFlags(), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  EXPECT_FALSE(settings->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  // Known by its title alone; a plain window without a name is framed like
  // the main one but keeps its own background.
  QWidget byTitle;
  byTitle.setWindowTitle("Halvora Settings");
  WindowManager::applyChrome(byTitle);
  EXPECT_TRUE(byTitle.windowFlags() & Qt::WindowCloseButtonHint);
  QWidget unnamed;
  WindowManager::applyChrome(unnamed);
  EXPECT_EQ(unnamed.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
  EXPECT_FALSE(unnamed.autoFillBackground());

  // Tool windows (the mini timer), popups and dialogs keep their own.
  for (const Qt::WindowFlags flags : {Qt::Tool | Qt::FramelessWindowHint, Qt::Popup | Qt::WindowFlags(),
                                      Qt::Dialog | Qt::WindowFlags()}) {
    QWidget panel(nullptr, flags);
    const Qt::WindowFlags before = panel.windowFlags();
    WindowManager::applyChrome(panel);
    EXPECT_EQ(panel.windowFlags(), before);
  }

  // Again on the same windows: nothing changes, nothing is hidden.
  WindowManager::applyChrome(*main);
  WindowManager::applyChrome(*settings);
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(main->windowFlags(), Qt::Window | Qt::FramelessWindowHint);

  test::grabAndSave(*main, "main.png");
  test::grabAndSave(*settings, "settings.png");
}

TEST_F(WindowManagerTest, ChromeFollowsActivationOnTheNextTurn) {
  windows.watchActivations();
  QWidget stray;
  stray.setObjectName("main-2");
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&stray, &activate);
  EXPECT_FALSE(stray.windowFlags() & Qt::FramelessWindowHint) << "not inside the event's delivery";
  QCoreApplication::processEvents();
  EXPECT_TRUE(stray.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(WindowManagerTest, HidingTheAppHidesItsWindowsAndLeavesPanels) {
  QWidget* main = windows.open("main");
  QWidget* settings = windows.open("settings");
  settings->hide();
  QWidget miniTimer(nullptr, Qt::Tool);
  miniTimer.show();

  windows.hideApp();
  EXPECT_FALSE(main->isVisible());
  EXPECT_TRUE(miniTimer.isVisible());
  EXPECT_EQ(windows.mainWindow(), nullptr);
  windows.unhide();
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(settings->isVisible()) << "only what was shown comes back";
  EXPECT_EQ(windows.mainWindow(), main);
}

TEST_F(WindowManagerTest, TheMainWindowIsTheFirstVisibleUnminimisedMainWindow) {
  EXPECT_EQ(windows.mainWindow(), nullptr);
  QWidget* main = windows.open("main");
  EXPECT_EQ(windows.mainWindow(), main);
  main->showMinimized();
  EXPECT_EQ(windows.mainWindow(), nullptr);
  main->hide();
  EXPECT_EQ(windows.mainWindow(), nullptr);
  windows.bringWindowToFront(0);
  EXPECT_EQ(windows.mainWindow(), main);
  main->close();
  windows.showMainWindow();
  EXPECT_EQ(windows.mainWindow(), main);
}

TEST_F(WindowManagerTest, TheMaximiseTargetIsTheActiveElseTheMainElseTheFirstVisibleWindow) {
  EXPECT_EQ(windows.frontWindow(), std::nullopt);
  const auto screen = windows.visibleScreenFrame(std::nullopt);
  ASSERT_TRUE(screen) << "the primary screen answers without a window";
  EXPECT_GT(screen->width, 0);
  QWidget* settings = windows.open("settings");
  EXPECT_EQ(windows.frontWindow(), 0u) << "the only visible one";
  QWidget* main = windows.open("main");
  settings->hide();
  EXPECT_EQ(windows.frontWindow(), 1u) << "the main window";
  main->setGeometry(20, 30, 482, 660);
  EXPECT_EQ(windows.windowFrame(1), (WindowFrame{.x = 20, .y = 30, .width = 482, .height = 660}));
  EXPECT_EQ(windows.visibleScreenFrame(1), screen);
}

TEST_F(WindowManagerTest, AFrameChangeAnimatesTheGeometryAndALaterOneReplacesIt) {
  QWidget* main = windows.open("main");
  main->setGeometry(20, 30, 482, 700);
  const auto finish = [main] {
    auto* change = main->findChild<QPropertyAnimation*>(WindowManager::frameAnimationName);
    EXPECT_NE(change, nullptr);
    if (!change) return;
    EXPECT_EQ(change->duration(), 220);
    change->setCurrentTime(change->duration());
  };
  windows.setWindowFrame(0, {.x = 0, .y = 38, .width = 1512, .height = 944});
  windows.setWindowFrame(0, {.x = 0, .y = 38, .width = 1512, .height = 900});
  EXPECT_EQ(main->findChildren<QPropertyAnimation*>(WindowManager::frameAnimationName).size(), 1);
  finish();
  EXPECT_EQ(main->geometry(), QRect(0, 38, 1512, 900));
  EXPECT_FALSE(main->isMaximized()) << "the desktop's maximised state is not used";
  windows.setWindowFrame(0, {.x = 20, .y = 30, .width = 482, .height = 700});
  finish();
  EXPECT_EQ(main->geometry(), QRect(20, 30, 482, 700)) << "back exactly to the remembered frame";
  windows.setWindowFrame(5, {.x = 1, .y = 1, .width = 1, .height = 1});  // no such window: nothing
}

TEST_F(WindowManagerTest, HeaderButtonsActOnTheActiveWindowOnly) {
  windows.miniaturizeKeyWindow();  // no active window: nothing happens
  windows.closeKeyWindow();
  windows.openWindow("settings");
  QWidget* main = windows.open("main");
  QWidget* settings = windows.windows().at(0);
  ASSERT_EQ(settings->objectName(), "settings");
  QApplication::setActiveWindow(main);
  windows.miniaturizeKeyWindow();
  EXPECT_TRUE(main->isMinimized());
  EXPECT_FALSE(settings->isMinimized());
  QApplication::setActiveWindow(settings);
  windows.closeKeyWindow();
  EXPECT_FALSE(settings->isVisible());
  EXPECT_TRUE(main->isVisible());
}

TEST_F(WindowManagerTest, OpenUrlRefusesWhatDoesNotParseAndEverySchemeButTheWebs) {
  EXPECT_FALSE(windows.openUrl("not a url"));
  EXPECT_FALSE(windows.openUrl("http://exa mple.com/"));
  EXPECT_FALSE(windows.openUrl("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"));
  EXPECT_FALSE(windows.openUrl("file:///etc/passwd"));
  EXPECT_FALSE(windows.openUrl("javascript:alert(1)"));
}

}  // namespace
}  // namespace halvora
