// The idle prompt on a real X server: its panel covers the whole screen and
// takes the clicks aimed at the windows beneath it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "app/QtTestApplication.h"
#include "app/shell/IdlePromptWindow.h"
#include "app/state/AppStateFixture.h"
#include "app/views/idle/IdleScreenOverlay.h"
#include "platform/process/ChildProcess.h"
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

}  // namespace
}  // namespace halvora::test
