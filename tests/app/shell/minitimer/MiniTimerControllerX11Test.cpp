// The mini timer on a real X server: where it maps, and that clicking it
// leaves the keyboard focus with the program the user works in.
#include <gtest/gtest.h>

#include "app/shell/TrayShellDesktop.h"

namespace halvora::test {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(MiniTimerControllerX11Test, MapsAtItsCornerAndAClickLeavesTheFocusWithTheOtherProgram) {
  TrayShellDesktop desktop;
  ASSERT_TRUE(desktop.xvfb.running());
  // Another program's window under where the card will be.
  desktop.spawn({"xmessage", "-geometry", "420x160+860+600", "Another program: the user types here"});
  std::string other;
  ASSERT_TRUE(TrayShellDesktop::waitFor([&] {
    other = trimmed(TrayShellDesktop::run({"xdotool", "search", "--onlyvisible", "--class", "Xmessage"}));
    return !other.empty();
  }));
  other = other.substr(0, other.find('\n'));
  TrayShellDesktop::run({"xdotool", "windowfocus", "--sync", other});
  const std::string focused = trimmed(TrayShellDesktop::run({"xdotool", "getwindowfocus"}));
  ASSERT_FALSE(focused.empty());

  desktop.startShell();
  const auto panel = desktop.waitForReport("panel");
  ASSERT_TRUE(panel.has_value()) << "the mini timer never showed";
  const int x = (*panel)[2].toInt();
  const int y = (*panel)[3].toInt();
  EXPECT_EQ(x, TrayShellDesktop::width - 304 - 16);
  EXPECT_EQ(y, TrayShellDesktop::height - 76 - 14);
  const std::string info = TrayShellDesktop::run({"xwininfo", "-id", (*panel)[1].toStdString()});
  EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 304"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 76"), std::string::npos) << info;
  EXPECT_NE(info.find("Absolute upper-left X:  " + std::to_string(x)), std::string::npos) << info;
  EXPECT_EQ(desktop.report("tracking")->at(1), "1");
  // Asked onto every desktop (all ones).
  const std::string desktops = TrayShellDesktop::run({"xprop", "-id", (*panel)[1].toStdString(), "_NET_WM_DESKTOP"});
  EXPECT_NE(desktops.find("= 4294967295"), std::string::npos) << desktops;

  // The play button (now pause) sits 20 in and 22 down from the panel.
  TrayShellDesktop::run({"xdotool", "mousemove", std::to_string(x + 36), std::to_string(y + 38), "click", "1"});
  ASSERT_TRUE(TrayShellDesktop::waitFor([&] { return desktop.report("tracking")->at(1) == "0"; }));
  EXPECT_EQ(trimmed(TrayShellDesktop::run({"xdotool", "getwindowfocus"})), focused);
  TrayShellDesktop::run({"xdotool", "mousemove", "10", "10"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the button repaints
  const QImage screen = desktop.screenshot("mini-timer-over-other-window.png");
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(screen.pixelColor(x + 150, y + 16), QColor(Qt::white));  // the card over the other window
  // No compositor runs: the margin is cut away, so the other window shows
  // through instead of black.
  EXPECT_GT(screen.pixelColor(x + 2, y + 2).lightness(), 200);
}

}  // namespace
}  // namespace halvora::test
