// The idle prompt on a real X server: under a compositor its panel covers
// the whole screen and takes the clicks aimed at the windows beneath it, and
// under a window manager keeps the focus while no key answers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "app/QtTestApplication.h"
#include "app/shell/IdlePromptWindow.h"
#include "app/shell/WindowManager.h"
#include "app/shell/minitimer/X11PanelHints.h"
#include "app/state/AppStateFixture.h"
#include "app/views/idle/IdleScreenOverlay.h"
#include "platform/process/ChildProcess.h"
#include "support/X11DesktopProgram.h"
#include "support/XvfbServer.h"

namespace halvora::test {
namespace {

using namespace std::chrono_literals;

class IdlePromptWindowX11Test : public AppStateFixture {
 protected:
  IdlePromptWindowX11Test() {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    application = std::make_unique<QApplication>(argc, argv);
  }

  std::string xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/env", "DISPLAY=" + xvfb.display(), "/usr/bin/xdotool"});
    return ChildProcess::run(arguments, 5s).output;
  }
  // The window the desktop has made active, as a decimal id.
  std::string activeWindow() {
    std::string id = xdotool({"getactivewindow"});
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // Lets the X server's events reach the widgets.
  static void pump(std::chrono::milliseconds time) {
    processEventsUntil([] { return false; }, time);
  }

  XvfbServer xvfb{1024, 768};
  int argc = 1;
  char name[16] = "halvora_x11";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> application;
};

TEST_F(IdlePromptWindowX11Test, ThePanelCoversTheScreenAndItsScrimSwallowsClicks) {
  ASSERT_TRUE(xvfb.running());
  // The scrim is drawn only where translucency blends: under a compositor.
  const X11DesktopProgram compositor(xvfb.display(), {"xcompmgr"}, [] { return X11PanelHints::compositing(); });
  ASSERT_TRUE(compositor.running());
  makeSignedIn();
  fake.onIdle(clock.now() - std::chrono::seconds(180), 0);
  run();

  QWidget beneath;
  beneath.setGeometry(40, 40, 300, 200);
  auto* button = new QPushButton("Beneath", &beneath);
  button->setGeometry(0, 0, 300, 200);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  beneath.setWindowTitle("Beneath");
  beneath.show();
  ASSERT_TRUE(
      processEventsUntil([&] { return !xdotool({"search", "--onlyvisible", "--name", "^Beneath$"}).empty(); }));
  pump(200ms);
  // The button works while nothing covers it.
  xdotool({"mousemove", "120", "120", "click", "1"});
  ASSERT_TRUE(processEventsUntil([&] { return clicks == 1; }));

  {
    IdlePromptWindow prompt({.main = executor});
    prompt.show(*state);
    ASSERT_EQ(prompt.panels().size(), 1U);
    const std::string id = std::to_string(prompt.panels()[0]->winId());
    ASSERT_TRUE(processEventsUntil([&] {
      return xdotool({"getwindowgeometry", id}).find("Geometry: 1024x768") != std::string::npos;
    })) << xdotool({"getwindowgeometry", id});
    EXPECT_NE(xdotool({"getwindowgeometry", id}).find("Position: 0,0"), std::string::npos);
    pump(200ms);

    // On the scrim, over the button.
    xdotool({"mousemove", "120", "120", "click", "1"});
    pump(500ms);
    EXPECT_EQ(clicks, 1) << "the click went to the panel, not beneath";
    prompt.hide();
  }
  pump(200ms);
  xdotool({"mousemove", "121", "121", "click", "1"});
  EXPECT_TRUE(processEventsUntil([&] { return clicks == 2; })) << "uncovered again";
}

TEST_F(IdlePromptWindowX11Test, ThePromptKeepsTheFocusOverTheMainWindowAndNoKeyAnswersIt) {
  ASSERT_TRUE(xvfb.running());
  const X11DesktopProgram desktop = X11DesktopProgram::windowManager(xvfb.display());
  ASSERT_TRUE(desktop.running());

  // The real shell under the state: its main window and the prompt.
  WindowManager windows;
  windows.define("main", "Halvora", [] {
    auto* window = new QWidget;
    window->resize(480, 360);
    return window;
  });
  IdlePromptWindow prompt({.main = executor});
  windows.onShowIdlePrompt = [&] { prompt.show(*state); };
  windows.onHideIdlePrompt = [&] { prompt.hide(); };
  AppServices& base = fake.services();
  AppServices services{base.core,     base.api,      base.stores,      base.tracker,
                       base.screenshots, base.services, windows,          base.reports,
                       base.platform, base.floorWrites, base.timeZone, base.random};
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentNameReply.always(std::string("Ada"));
  state = AppState::create(services, defaults, clock);
  // The state goes before the shell it was given, whatever way the test ends.
  const std::shared_ptr<void> release(nullptr, [this](void*) {
    state.reset();
    run();
  });
  run();

  QWidget* main = windows.open("main");
  ASSERT_NE(main, nullptr);
  const std::string mainId = std::to_string(main->winId());
  ASSERT_TRUE(processEventsUntil([&] { return activeWindow() == mainId; })) << activeWindow();
  fake.log.clear();

  fake.onIdle(clock.now() - std::chrono::seconds(180), 0);
  run();
  ASSERT_EQ(prompt.panels().size(), 1U);
  const std::string panelId = std::to_string(prompt.panels()[0]->winId());
  EXPECT_TRUE(processEventsUntil([&] { return activeWindow() == panelId; })) << activeWindow();
  pump(500ms);
  EXPECT_EQ(activeWindow(), panelId) << "the main window did not take the front back";

  for (const char* key : {"space", "Return", "KP_Enter"}) {
    xdotool({"key", key});
    pump(200ms);
  }
  EXPECT_TRUE(state->isIdle());
  EXPECT_FALSE(prompt.decided());
  for (const std::string& call : calls()) {
    EXPECT_NE(call, "dismissIdle");
    EXPECT_NE(call, "resumeFromIdle");
  }
  EXPECT_EQ(activeWindow(), panelId);
  prompt.hide();
}

}  // namespace
}  // namespace halvora::test
