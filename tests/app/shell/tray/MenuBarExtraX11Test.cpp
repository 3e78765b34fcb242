// The tray item on a real X server with trayer as the tray host.
#include <gtest/gtest.h>

#include "app/shell/TrayShellDesktop.h"

namespace halvora::test {
namespace {

TEST(MenuBarExtraX11Test, IconSitsInTheTrayAndALeftClickOpensTheMenu) {
  TrayShellDesktop desktop;
  ASSERT_TRUE(desktop.xvfb.running());
  desktop.startTrayer();
  desktop.startShell();
  const auto icon = desktop.waitForIconInTheTray();
  ASSERT_TRUE(icon.has_value()) << "the icon was never embedded";
  const int x = (*icon)[1].toInt() + (*icon)[3].toInt() / 2;
  const int y = (*icon)[2].toInt() + (*icon)[4].toInt() / 2;
  // Inside trayer's panel at the top right.
  EXPECT_GT(x, TrayShellDesktop::width - 160);
  EXPECT_LT(y, 26);

  TrayShellDesktop::run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  const auto menu = desktop.waitForReport("menu");
  ASSERT_TRUE(menu.has_value()) << "no menu after a left click";
  EXPECT_GT((*menu)[3].toInt(), 100);
  EXPECT_GT((*menu)[4].toInt(), 200);  // sixteen entries, a few hidden
  const QImage screen = desktop.screenshot("tray-menu-x11.png");
  ASSERT_FALSE(screen.isNull());
  // The menu is painted where it says it is: not the black desktop.
  const QColor inside = screen.pixelColor((*menu)[1].toInt() + 5, (*menu)[2].toInt() + (*menu)[4].toInt() / 2);
  EXPECT_GT(inside.lightness(), 100);
}

TEST(MenuBarExtraX11Test, WithoutATrayHostItWarnsOnceAndUsesOneThatAppearsLater) {
  TrayShellDesktop desktop;
  ASSERT_TRUE(desktop.xvfb.running());
  desktop.startShell();
  const std::string warning = "No system tray: the tray menu appears once a tray host runs";
  ASSERT_TRUE(TrayShellDesktop::waitFor([&] { return desktop.log().find(warning) != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(desktop.report("icon").has_value());

  desktop.startTrayer();
  const auto icon = desktop.waitForIconInTheTray();
  ASSERT_TRUE(icon.has_value()) << "the icon did not move into the new tray";
  EXPECT_GT((*icon)[1].toInt(), TrayShellDesktop::width - 160);
  const std::string log = desktop.log();
  EXPECT_EQ(log.find(warning), log.rfind(warning)) << "warned more than once";
}

}  // namespace
}  // namespace halvora::test
