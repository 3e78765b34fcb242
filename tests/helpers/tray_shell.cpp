// Child program of the tray and mini timer X11 tests: the tray item and the
// mini timer of a signed-in state with a running timer ("Apollo",
// "R&D <b>1</b>", 01:02:05), on the X server of $DISPLAY, with the main
// window closed. It writes one byte when its event loop runs, then reports
// to the file named by its argument, one line each: "icon x y w h" each time the
// tray embeds or moves the icon, "menu x y w h" when the menu has opened, "panel
// <window id> x y" when the mini timer shows, "tracking 0|1" at each change.
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <fstream>

#include "app/runtime/QtMainExecutor.h"
#include "app/services/PreferencesStore.h"
#include "app/shell/ResourceBundle.h"
#include "app/shell/WindowManager.h"
#include "app/shell/minitimer/MiniTimerController.h"
#include "app/shell/tray/MenuBarExtra.h"
#include "app/state/AppState.h"
#include "app/state/AppStateProbe.h"
#include "app/views/kit/AppFont.h"
#include "core/config/AppConfig.h"
#include "platform/fs/UserDefaults.h"
#include "support/FakeAppServices.h"

using namespace halvora;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  static QtMainExecutor* executor = new QtMainExecutor;
  MainExecutor::install(executor);
  AppFont::setBundleLookup(ResourceBundle::module);
  AppFont::registerIfNeeded();
  std::ofstream report(argv[1]);
  const auto say = [&report](const QString& line) { report << line.toStdString() << std::endl; };

  test::FakeAppServices fake(*executor, Clock::system());
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentNameReply.always(std::string("Ada"));
  UserDefaults defaults(AppConfig::supportDirectory() / "user-defaults.json");
  std::shared_ptr<AppState> state = AppState::create(fake.services(), defaults, Clock::system());
  PreferencesStore preferences(AppConfig::supportDirectory() / "settings.json");
  WindowManager windows;
  windows.define("main", "Halvora", [] { return new QWidget; });

  MenuBarExtra tray(
      {.state = *state, .preferences = preferences, .windows = windows, .quit = [] { QCoreApplication::quit(); }});
  MiniTimerController miniTimer({.preferences = preferences, .defaults = defaults, .main = *executor});
  Subscription tracking =
      state->subscribeIsTracking([&say](const bool& on) { say(QStringLiteral("tracking %1").arg(on ? 1 : 0)); });

  QObject::connect(&tray.content().menu(), &QMenu::aboutToShow, [&] {
    QTimer::singleShot(300, [&] {
      const QRect at = tray.content().menu().geometry();
      say(QStringLiteral("menu %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()));
    });
  });
  QTimer::singleShot(0, [&] {
    state->isLoggedIn.set(true);
    state->trackingProjectName.set("Apollo");
    state->trackingTaskTitle.set("R&D <b>1</b>");
    state->isSocketConnected.set(true);
    AppStateProbe::runTimer(*state, 5, 9, 0);
    state->setTodaySeconds(3725);
    miniTimer.start(state);
    (void)!::write(STDOUT_FILENO, "r", 1);
  });
  // The tray embeds the icon, then moves it to its place, so every new
  // geometry is said; the panel shows a turn after the start.
  QRect iconSaid;
  bool panelSaid = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QRect icon = tray.trayIcon().geometry();
    if (icon != iconSaid && icon.isValid() && icon.width() > 1) {
      iconSaid = icon;
      say(QStringLiteral("icon %1 %2 %3 %4").arg(icon.x()).arg(icon.y()).arg(icon.width()).arg(icon.height()));
    }
    QWidget* panel = miniTimer.panel();
    if (!panelSaid && panel && panel->isVisible()) {
      panelSaid = true;
      say(QStringLiteral("panel %1 %2 %3").arg(panel->winId()).arg(panel->x()).arg(panel->y()));
    }
  });
  poll.start(50);
  return application.exec();
}
