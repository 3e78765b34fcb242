// The idle prompt on a real X server: under a compositor its panel covers
// the whole screen and takes the clicks aimed at the windows beneath it;
// under a window manager it keeps the focus while no key answers it, and
// without a compositor nothing but the rounded card shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/QtTestApplication.h"
#include "app/shell/IdlePromptWindow.h"
#include "app/shell/WindowManager.h"
#include "app/shell/minitimer/X11PanelHints.h"
#include "app/state/AppStateFixture.h"
#include "app/views/idle/IdleCardView.h"
#include "app/views/idle/IdleScreenOverlay.h"
#include "app/views/kit/Theme.h"
#include "platform/imaging/RgbImage.h"
#include "platform/process/ChildProcess.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/X11DesktopProgram.h"
#include "support/TestPaths.h"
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
  // What the X server shows, read back from it.
  QImage screen() {
    X11DisplayCapture capture({.displayName = xvfb.display()});
    const RgbImage image = capture.capture(capture.displays().front());
    return QImage(image.pixels.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
  }
  static void savePng(const QImage& image, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(HALVORA_UI_PNG_DIR) / "IdlePromptWindowX11Test";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(image.save(QString::fromStdString((folder / name).string())));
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

// A desktop to lay the card on: a gradient, so corners blended into a
// picture of the wrong place would show.
class GradientWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, QColor(20, 140, 60));
    gradient.setColorAt(1, QColor(40, 60, 220));
    painter.fillRect(rect(), gradient);
  }
};

// Without a compositor a translucent pixel reaches the screen as it is
// stored (near-black for the scrim, grey for a softened corner): around the
// card every pixel stays what it was, and its bottom corners, white, blend
// into the desktop behind them, as a compositor would blend them.
TEST_F(IdlePromptWindowX11Test, WithoutACompositorNothingShowsBesideTheRoundedCard) {
  ASSERT_TRUE(xvfb.running());
  const X11DesktopProgram desktop = X11DesktopProgram::windowManager(xvfb.display());
  ASSERT_TRUE(desktop.running());
  ASSERT_FALSE(X11PanelHints::compositing());
  makeSignedIn();
  fake.onIdle(clock.now() - std::chrono::seconds(180), 0);
  run();

  GradientWindow beneath;
  beneath.setWindowFlags(Qt::FramelessWindowHint);
  beneath.setWindowTitle("Beneath");
  beneath.setGeometry(0, 0, 1024, 768);
  beneath.show();
  ASSERT_TRUE(
      processEventsUntil([&] { return !xdotool({"search", "--onlyvisible", "--name", "^Beneath$"}).empty(); }));
  pump(300ms);
  const QImage before = screen();

  IdlePromptWindow prompt({.main = executor});
  prompt.show(*state);
  ASSERT_EQ(prompt.panels().size(), 1U);
  IdleScreenOverlay& panel = *prompt.panels()[0];
  const std::string id = std::to_string(panel.winId());
  ASSERT_TRUE(processEventsUntil([&] {
    return xdotool({"getwindowgeometry", id}).find("Geometry: 1024x768") != std::string::npos;
  })) << xdotool({"getwindowgeometry", id});
  const QPoint origin = panel.mapToGlobal(QPoint(0, 0));
  const QRect card = panel.card()->geometry().translated(origin);
  const QRegion touched = panel.mask().translated(origin);
  ASSERT_EQ(touched.boundingRect(), card);
  // Drawn in one go, corners and all, once its peach panel is on the screen.
  const QPoint onPeach = card.topLeft() + QPoint(20, 100);
  ASSERT_TRUE(processEventsUntil([&] { return screen().pixelColor(onPeach) == Theme::peach; }));
  const QImage after = screen();

  const QRect around = card.adjusted(-40, -40, 40, 40);
  savePng(after.copy(around), "idle-prompt-without-compositor.png");
  // The four corners side by side, eight times as large.
  QImage corners(4 * 24 * 8, 24 * 8, QImage::Format_RGB32);
  {
    QPainter painter(&corners);
    const QPoint starts[] = {card.topLeft() - QPoint(4, 4), QPoint(card.right() - 19, card.top() - 4),
                             QPoint(card.left() - 4, card.bottom() - 19), card.bottomRight() - QPoint(19, 19)};
    for (int i = 0; i < 4; ++i)
      painter.drawImage(QRect(i * 24 * 8, 0, 24 * 8, 24 * 8), after.copy(QRect(starts[i], QSize(24, 24))));
  }
  savePng(corners, "idle-prompt-without-compositor-corners.png");

  int changedOutside = 0;
  for (int y = around.top(); y <= around.bottom(); ++y)
    for (int x = around.left(); x <= around.right(); ++x)
      if (!touched.contains(QPoint(x, y)) && after.pixel(x, y) != before.pixel(x, y)) ++changedOutside;
  EXPECT_EQ(changedOutside, 0);

  // Each pixel of a bottom corner lies between the desktop's colour there
  // and the card's white, channel by channel; some in between (softened).
  const auto distance = [](const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
  };
  int between = 0;
  int astray = 0;
  for (const int left : {card.left(), card.right() - 11}) {
    for (int y = card.bottom() - 11; y <= card.bottom(); ++y) {
      for (int x = left; x < left + 12; ++x) {
        if (!touched.contains(QPoint(x, y))) continue;
        const QColor was = before.pixelColor(x, y);
        const QColor shown = after.pixelColor(x, y);
        if (shown.red() < was.red() - 2 || shown.green() < was.green() - 2 || shown.blue() < was.blue() - 2) ++astray;
        if (distance(shown, was) > 8 && distance(shown, Qt::white) > 8) ++between;
      }
    }
  }
  EXPECT_EQ(astray, 0) << "darker than both the desktop and the card";
  EXPECT_GE(between, 8);
  prompt.hide();
}

}  // namespace
}  // namespace halvora::test
